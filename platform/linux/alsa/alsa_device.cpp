#include "alsa_device.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "alsa_library.h"
#include "alsa_stream.h"
#include "loaded_library.h"
#include "platform.h"
#include "run_budget.h"
#include "tone_device.h"
#include "tone_samples.h"

namespace {

// The buffer is written once in four periods (alsa_stream.h), with three or
// more still to play.
constexpr unsigned int periods_a_write = 4;
// PipeWire's ALSA plugin stops its stream once a drain is acknowledged, and
// what the graph still held of it is not heard: with a neighbour holding the
// graph at a short cycle, a tone's end.  So a tone ends in silence, up to a
// whole period and one more, as a stock client pads its last period.
constexpr std::size_t tail_frames(std::size_t frames)
{
    return ((period_frames - frames % period_frames) % period_frames) + period_frames;
}
constexpr std::int64_t frames_ms(std::uint64_t frames)
{
    return static_cast<std::int64_t>(frames * 1000 / sample_rate);
}
// How long a full buffer is left to play before it is written again.  By
// this process's clock, not the device's wake-up: the pulse plugin signals
// a period's room, however little is asked for, and often late.
constexpr std::int64_t refill_ms = frames_ms(std::uint64_t{periods_a_write} * period_frames);
// The tone's last period is written as the device takes one, woken by the
// device, so that the reckoning at the last write finds in the buffer what
// is there.  Between two of the device's cycles it would count up to a
// period more, already played: a tone through a slow sink, reckoned by its
// buffer, came 10 ms late each.
constexpr std::size_t last_write_frames = period_frames;

// alsa-lib prints its complaints to standard error unless told otherwise, and
// the program writes nothing there.
extern "C" void ignore_alsa_error(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                                  const char* /*fmt*/, ...)
{
}

// A device given up after a failure is not closed, since closing could block
// on the same trouble (an underrun is the exception: see replace_stream).
// Each is held here, where leak checkers see it, with the lock that guards
// them: in place from the start and never torn down, since a stuck worker
// may give one up as the process ends, and needing no memory to take one.
// A run gives up one a tone at most; past that many, one is let go, lost
// to leak checkers.
struct Abandoned {
    std::mutex mutex;
    std::array<snd_pcm_t*, 64> devices{};
    std::size_t count = 0;
};
static_assert(std::is_trivially_destructible_v<Abandoned>, "never torn down");
constinit Abandoned abandoned;

} // namespace

AlsaDevice::AlsaDevice(Clock clock) : clock_(std::move(clock))
{
}

AlsaDevice::~AlsaDevice()
{
    if (alsa_ == nullptr) {
        return;
    }
    if (stalled_room_) {
        give_up(); // closing it could block on what stalled it
    } else if (pcm_ != nullptr) {
        alsa_->snd_pcm_close(pcm_);
    }
    // alsa-lib keeps the parsed configuration for later opens; there are none.
    alsa_->snd_config_update_free_global();
}

bool AlsaDevice::ensure_open()
{
    if (pcm_ != nullptr) {
        return true;
    }
    // Loaded when the device is first tried: a run through a sound server
    // never maps alsa-lib.
    const bool first_try = alsa_ == nullptr;
    if (first_try) {
        alsa_ = load_library<Alsa>();
        if (alsa_ == nullptr) {
            return false;
        }
        alsa_->snd_lib_error_set_handler(ignore_alsa_error);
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
    snd_pcm_uframes_t period = 0;
    if (alsa_->snd_pcm_get_params(pcm, &buffer_frames_, &period) < 0) {
        buffer_frames_ = std::uint64_t{periods} * period_frames;
    }
    pcm_ = pcm;
    // Its first opening, where no sound server answered at start and the
    // first line waits for it, ends just after PipeWire's graph starts a
    // cycle, when its answers come: the first tone, written then, waited
    // nearly a whole cycle for the next, where later lines, timed by this
    // process's clock, fall anywhere in one.  Half a period on, the first
    // line falls mid-cycle.  A device with no cycle (a card, PulseAudio's
    // plugin) costs the first line as much for nothing; one first tried
    // mid-run, its tone.
    if (first_try) {
        Sleep(static_cast<std::uint32_t>(frames_ms(period_frames / 2)));
    }
    return true;
}

std::optional<ToneTimes> AlsaDevice::play_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms,
                                               const Cancelled& cancelled)
{
    if (pcm_ == nullptr || still_stalled()) {
        return std::nullopt;
    }
    std::vector<std::int16_t> samples = make_tone(frequency_hz, duration_ms);
    const std::size_t tail = tail_frames(samples.size());
    samples.resize(samples.size() + tail);
    const std::optional<std::int64_t> tone_end = write_all(samples, tail, cancelled);
    if (!tone_end && cancelled() && pcm_ != nullptr) {
        // Nobody waits for the tone any more: the device took too little of
        // it for a whole bound (a sound server stopped).  It is kept, since
        // a fresh stream on the same trouble would be waited for again.
        stalled_room_ = free_frames();
        return std::nullopt;
    }
    if (!tone_end) {
        give_up();
        return std::nullopt;
    }
    return reckon(*tone_end, static_cast<snd_pcm_sframes_t>(tail));
}

snd_pcm_sframes_t AlsaDevice::free_frames()
{
    if (pcm_ == nullptr) {
        return -1;
    }
    snd_pcm_sframes_t frames = 0;
    snd_pcm_sframes_t delay = 0;
    return alsa_->snd_pcm_avail_delay(pcm_, &frames, &delay) < 0 ? -1 : frames;
}

// A device that stalled is not waited for again while its room stays as it
// was: it has played nothing since.  Once it has, what is left of the tone
// it stalled in is dropped, and it plays again; lost meanwhile, it is given
// up, to be opened afresh.
bool AlsaDevice::still_stalled()
{
    if (!stalled_room_) {
        return false;
    }
    const snd_pcm_sframes_t now = free_frames();
    if (now == *stalled_room_ && now >= 0) {
        return true;
    }
    stalled_room_.reset();
    if (now < 0) {
        give_up();
        return true;
    }
    alsa_->snd_pcm_drop(pcm_);
    return false;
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
// cannot hold the tone once it is cancelled.  Returns when the tone, less
// its `tail` of silence, ends by this process's clock, had the device no
// latency: from its start, or, where the stream was made anew in it, from
// then on.
std::optional<std::int64_t> AlsaDevice::write_all(const std::vector<std::int16_t>& samples, std::size_t tail,
                                                  const Cancelled& cancelled)
{
    const std::size_t tone_frames = samples.size() - tail;
    const auto rest_ends_at = [&](std::size_t done) {
        return clock_() + frames_ms(done < tone_frames ? tone_frames - done : 0);
    };
    std::int64_t tone_end = rest_ends_at(0);
    // Opening the device and each tone's drain leave a stream ready: made
    // again, through a sound server, it would cost the tone that time.
    if (alsa_->snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED && alsa_->snd_pcm_prepare(pcm_) < 0) {
        return std::nullopt;
    }
    std::size_t done = 0;
    for (;;) {
        if (cancelled()) {
            return std::nullopt;
        }
        const snd_pcm_sframes_t written = alsa_->snd_pcm_writei(pcm_, samples.data() + done, samples.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            if (done == samples.size()) {
                break;
            }
            // Fewer taken than given: the buffer is full.
        } else if (written == -EPIPE) {
            if (!replace_stream()) {
                return std::nullopt;
            }
            // The old stream ran dry: the rest of the tone starts now, on
            // the new one, and the pause after it no sooner than it ends.
            tone_end = std::max(tone_end, rest_ends_at(done));
            continue;
        } else if (written < 0 && written != -EAGAIN) {
            if (alsa_->snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) {
                return std::nullopt;
            }
            continue;
        }
        wait_for_room(written, samples.size() - done);
    }
    // A tone shorter than the buffer has not started by itself.
    if (alsa_->snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && alsa_->snd_pcm_start(pcm_) < 0) {
        return std::nullopt;
    }
    return tone_end;
}

// An underrun: this process was stopped, or the sound server is gone, which
// PipeWire 0.3's plugin reports so too, and then preparing its stream again
// spins for good.  A fresh stream plays the rest of the tone, or cannot be
// had.
bool AlsaDevice::replace_stream()
{
    alsa_->snd_pcm_close(pcm_);
    pcm_ = nullptr;
    stalled_room_.reset();
    return ensure_open();
}

// After a write that did not take all that is `left` of the tone: the
// buffer is full, or the device takes nothing and says it has room, which
// must not be asked again at once either.
void AlsaDevice::wait_for_room(snd_pcm_sframes_t written, std::size_t left)
{
    if (written != 0 && left <= last_write_frames) {
        wait_for_last_period();
    } else if (written == -EAGAIN) {
        look_again_in_a_period();
    } else {
        wait_for_refill(left);
    }
}

// The last period is written as the device takes one, woken by it.
void AlsaDevice::wait_for_last_period()
{
    alsa_->snd_pcm_wait(pcm_, static_cast<int>(refill_ms));
}

// No room at all where a refill's worth has played: a sound server took
// twice the buffer as the stream started, and gives room back only a few
// periods before it runs dry.  So it is looked for again a period later,
// not a refill.
void AlsaDevice::look_again_in_a_period()
{
    Sleep(static_cast<std::uint32_t>(frames_ms(period_frames)));
}

// A refill's worth of the buffer plays, by this process's clock, or what is
// `left` before the last period, and a period at least.
void AlsaDevice::wait_for_refill(std::size_t left)
{
    const std::int64_t to_last = left > last_write_frames ? frames_ms(left - last_write_frames) : 0;
    Sleep(static_cast<std::uint32_t>(std::clamp(to_last, frames_ms(period_frames), refill_ms)));
}

// When the device reckons the tone played and heard: its last sample, which
// comes `tail` frames of silence before the last one written.  The delay a
// client is told counts what it still holds, what the server holds, and the
// sink's own latency, which a slow sink (a headset, a network sink) adds on
// top and which only comes into the delay a few hundred milliseconds into a
// stream.  The tone has been played once the sink took it: that is what the
// countdown keeps its beat by.  So of the delay beyond what is still
// buffered, a period is counted, which is how far a quick sink's reckoning
// swings either way.
ToneTimes AlsaDevice::reckon(std::int64_t tone_end, snd_pcm_sframes_t tail)
{
    snd_pcm_sframes_t room = 0;
    snd_pcm_sframes_t delay = 0;
    if (alsa_->snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING ||
        alsa_->snd_pcm_avail_delay(pcm_, &room, &delay) < 0) {
        room = static_cast<snd_pcm_sframes_t>(buffer_frames_);
        delay = 0;
    }
    const auto buffered = static_cast<snd_pcm_sframes_t>(buffer_frames_) - std::max<snd_pcm_sframes_t>(room, 0);
    const snd_pcm_sframes_t to_sink = std::min(delay, buffered + snd_pcm_sframes_t{period_frames});
    const std::int64_t now = clock_();
    const auto after = [&](snd_pcm_sframes_t queued) {
        return queued > tail ? now + ((queued - tail) * 1000 / sample_rate) + 1 : now;
    };
    return bounded_times(tone_end, after(to_sink), after(delay));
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
    stalled_room_.reset();
    if (pcm_ == nullptr) {
        return;
    }
    const std::lock_guard lock(abandoned.mutex);
    if (abandoned.count < abandoned.devices.size()) {
        abandoned.devices.at(abandoned.count++) = pcm_;
    }
    pcm_ = nullptr;
}
