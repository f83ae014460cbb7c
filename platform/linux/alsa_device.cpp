#include "alsa_device.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform.h"
#include "run_budget.h"
#include "tone_samples.h"

namespace {

// A buffer of four periods of 1024 frames, the cycle a PipeWire graph runs at
// by default.  A shorter period makes the graph change its cycle when the
// tone starts and again when it ends, and PipeWire 0.3 may lose a cycle or
// three of a tone doing so.  A longer one costs time through PulseAudio,
// which plays a tone later the longer the period: it reckons a tone heard
// 27 ms past its end with periods of 25 ms, 14 ms with these.  Through a
// sound server the first write takes nearly twice the buffer: once the
// stream runs, the server takes what the buffer holds into its own at once,
// and the delay counts both.
constexpr unsigned int period_frames = 1024;
constexpr unsigned int periods = 4;
// Rounded up, so that the nearest buffer ALSA finds is the whole periods.
constexpr auto latency_us =
    static_cast<unsigned int>((std::uint64_t{periods} * period_frames * 1'000'000 / sample_rate) + 1);
// PipeWire's ALSA plugin stops its stream once a drain is acknowledged, and
// what the graph still held of it is not heard: with a neighbour holding the
// graph at a short cycle, a tone's end.  So a tone ends in silence, up to a
// whole period and one more, as a stock client pads its last period.
constexpr std::size_t tail_frames(std::size_t frames)
{
    return ((period_frames - frames % period_frames) % period_frames) + period_frames;
}
constexpr int refill_ms = 5; // the longest a write waits for room
constexpr std::int64_t settle_ms = 200; // how long past its end a tone's playing may be reckoned

// alsa-lib prints its complaints to standard error unless told otherwise, and
// the program writes nothing there.
extern "C" void ignore_alsa_error(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                                  const char* /*fmt*/, ...)
{
}

// A device given up after a failure is never closed, since closing could
// block on the same trouble.  Each is held here, where leak checkers see it.
std::mutex abandoned_mutex;
std::vector<snd_pcm_t*>& abandoned()
{
    static auto* const devices = new std::vector<snd_pcm_t*>; // outlives the worker, which may be stuck
    return *devices;
}

} // namespace

AlsaDevice::AlsaDevice(Clock clock) : clock_(std::move(clock))
{
    if (alsa_ != nullptr) {
        alsa_->snd_lib_error_set_handler(ignore_alsa_error);
    }
}

AlsaDevice::~AlsaDevice()
{
    if (alsa_ == nullptr) {
        return;
    }
    if (pcm_ != nullptr) {
        alsa_->snd_pcm_close(pcm_);
    }
    // alsa-lib keeps the parsed configuration for later opens; there are none.
    alsa_->snd_config_update_free_global();
}

bool AlsaDevice::open()
{
    if (pcm_ != nullptr) {
        return true;
    }
    if (alsa_ == nullptr) {
        return false;
    }
    snd_pcm_t* pcm = nullptr;
    if (alsa_->snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        return false;
    }
    if (alsa_->snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, sample_rate, 1,
                                  latency_us) < 0) {
        alsa_->snd_pcm_close(pcm);
        return false;
    }
    pcm_ = pcm;
    return true;
}

std::optional<std::int64_t> AlsaDevice::start_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms,
                                                   RunBudget& budget)
{
    if (pcm_ == nullptr) {
        return std::nullopt;
    }
    std::vector<std::int16_t> samples = make_tone(frequency_hz, duration_ms);
    const std::size_t tail = tail_frames(samples.size());
    samples.resize(samples.size() + tail);
    if (!write_all(samples, budget)) {
        give_up();
        return std::nullopt;
    }
    budget.spend_elapsed();
    // Counted in time that we ran: a stop in the middle of the tone moves
    // its end on.  Not before the tone's length either: a device that
    // swallows samples at once (ALSA's "null") must not shorten it.
    const std::int64_t still_to_play_ms = static_cast<std::int64_t>(duration_ms) - budget.ran_ms();
    const std::int64_t now = clock_();
    const std::int64_t tone_end = now + still_to_play_ms;
    return std::clamp(now + queued_ms(static_cast<snd_pcm_sframes_t>(tail)), tone_end, tone_end + settle_ms);
}

bool AlsaDevice::finish_tone()
{
    if (pcm_ != nullptr && drain()) {
        // The next tone's stream is made now, in the pause, rather than
        // after its line: through a sound server that takes a round trip or
        // two.  Where it fails, the tone makes it.
        alsa_->snd_pcm_prepare(pcm_);
        return true;
    }
    give_up();
    return false;
}

// Writes without blocking, so that a device that takes no more samples
// cannot hold the tone past its budget.
bool AlsaDevice::write_all(const std::vector<std::int16_t>& samples, RunBudget& budget)
{
    // Opening the device and each tone's drain leave a stream ready: made
    // again, through a sound server, it would cost the tone that time.
    if (alsa_->snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED && alsa_->snd_pcm_prepare(pcm_) < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < samples.size()) {
        const snd_pcm_sframes_t written = alsa_->snd_pcm_writei(pcm_, samples.data() + done, samples.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written == 0 || written == -EAGAIN) {
            if (!budget.spend_elapsed()) {
                return false;
            }
            if (written == 0) {
                // A device that takes nothing and says it has room would
                // wake a wait at once: so it is not asked again before then.
                Sleep(refill_ms);
            } else {
                // Not trusting the device's wake-up alone: a plugin that
                // signals late would let the buffer run dry.
                alsa_->snd_pcm_wait(pcm_, refill_ms);
            }
        } else if (alsa_->snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) {
            return false;
        }
    }
    // A tone shorter than the buffer has not started by itself.
    return alsa_->snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED || alsa_->snd_pcm_start(pcm_) >= 0;
}

// How long until the device reckons a sample heard, speaker included: the
// one `before_end` frames before the last written.
std::int64_t AlsaDevice::queued_ms(snd_pcm_sframes_t before_end)
{
    snd_pcm_sframes_t queued = 0;
    if (alsa_->snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING || alsa_->snd_pcm_delay(pcm_, &queued) < 0 ||
        queued <= before_end) {
        return 0;
    }
    return ((queued - before_end) * 1000 / sample_rate) + 1;
}

// Returns once the device has taken every sample.  Called as soon as the
// last sample is written: a sound server may hold back the last part of a
// stream, and play it only when told to drain, so waiting first would leave a
// hole before the tone's end.  Nor is the stream ever dropped: a server that
// falls behind still holds the tone's end when the client's reckoning says it
// has played.  Draining blocks, with no deadline of its own: the player
// bounds it.
bool AlsaDevice::drain()
{
    alsa_->snd_pcm_nonblock(pcm_, 0);
    const int drained = alsa_->snd_pcm_drain(pcm_);
    alsa_->snd_pcm_nonblock(pcm_, 1);
    return drained >= 0 || drained == -EPIPE;
}

void AlsaDevice::give_up()
{
    if (pcm_ != nullptr) {
        const std::lock_guard lock(abandoned_mutex);
        abandoned().push_back(pcm_);
        pcm_ = nullptr;
    }
}
