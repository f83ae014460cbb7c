// Beep through ALSA's "default" device, which reaches PipeWire or PulseAudio
// where a desktop runs them and the sound card where none does.
#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include "platform.h"

namespace {

constexpr unsigned int sample_rate = 48000;
// A buffer of four periods of 1024 frames, the cycle a PipeWire graph runs at
// by default.  A shorter period makes the graph change its cycle when the
// tone starts and again when it ends, and PipeWire 0.3 may lose a cycle or
// three of a tone doing so.  A longer one costs time through PulseAudio,
// which plays a tone later the longer the period: it reckons a tone heard
// 27 ms past its end with periods of 25 ms, 14 ms with these.
constexpr unsigned int period_frames = 1024;
constexpr unsigned int periods = 4;
// Rounded up, so that the nearest buffer ALSA finds is the whole periods.
constexpr auto latency_us =
    static_cast<unsigned int>(std::uint64_t{periods} * period_frames * 1'000'000 / sample_rate + 1);
constexpr std::uint32_t fade_ms = 5;          // no click at either end of a tone
constexpr std::uint32_t grace_ms = 1000;      // how long a stuck device may hold the countdown up
constexpr std::uint32_t refill_ms = 5;        // the longest a write waits for room
constexpr std::uint32_t settle_ms = 200;      // how long past its end a tone's playing may be reckoned
constexpr double amplitude = 0.5 * 32767;

std::int64_t now_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// alsa-lib prints its complaints to standard error unless told otherwise, and
// the program writes nothing there.
extern "C" void ignore_alsa_error(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                                  const char* /*fmt*/, ...)
{
}

// alsa-lib is loaded when the first tone is played, not linked, so that the
// program runs, silent, where it is not installed.  Every function used from
// it is named once, in this list; the macros make a pointer of each and load
// it by its name.
// NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
#define ALSA_FUNCTIONS(X)                                                                                          \
    X(snd_lib_error_set_handler)                                                                                   \
    X(snd_config_update_free_global)                                                                               \
    X(snd_pcm_open)                                                                                                \
    X(snd_pcm_set_params)                                                                                          \
    X(snd_pcm_close)                                                                                               \
    X(snd_pcm_prepare)                                                                                             \
    X(snd_pcm_writei)                                                                                              \
    X(snd_pcm_wait)                                                                                                \
    X(snd_pcm_recover)                                                                                             \
    X(snd_pcm_state)                                                                                               \
    X(snd_pcm_start)                                                                                               \
    X(snd_pcm_delay)                                                                                               \
    X(snd_pcm_nonblock)                                                                                            \
    X(snd_pcm_drain)

struct Alsa {
#define ALSA_POINTER(name) decltype(&::name) name = nullptr;
    ALSA_FUNCTIONS(ALSA_POINTER)
#undef ALSA_POINTER

    // Null where the library, or any function of the list, is missing.
    static const Alsa* load()
    {
        static const Alsa* const loaded = []() -> const Alsa* {
            // Kept loaded for the rest of the run.
            void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr) {
                return nullptr;
            }
            static Alsa alsa;
            // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result is the function's address
#define ALSA_LOAD(name)                                                                                            \
    alsa.name = reinterpret_cast<decltype(alsa.name)>(dlsym(library, #name));                                      \
    if (alsa.name == nullptr) {                                                                                    \
        return nullptr;                                                                                            \
    }
            ALSA_FUNCTIONS(ALSA_LOAD)
#undef ALSA_LOAD
            // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
            return &alsa;
        }();
        return loaded;
    }
};
// NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)

// A sine of whole samples, with raised-cosine fades in and out.
std::vector<std::int16_t> make_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms)
{
    const std::size_t frames = std::size_t{duration_ms} * sample_rate / 1000;
    const std::size_t fade_frames = std::min<std::size_t>(std::size_t{fade_ms} * sample_rate / 1000, frames / 2);
    const double step = 2 * std::numbers::pi * frequency_hz / sample_rate;
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double gain = 1.0;
        const std::size_t from_edge = std::min(i, frames - 1 - i);
        if (from_edge < fade_frames) {
            gain = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(from_edge) /
                                        static_cast<double>(fade_frames));
        }
        samples[i] = static_cast<std::int16_t>(std::lround(amplitude * gain * std::sin(step * static_cast<double>(i))));
    }
    return samples;
}

// A device given up after a failure is never closed, since closing could
// block on the same trouble.  It is held here, where leak checkers see it.
snd_pcm_t* volatile abandoned_pcm = nullptr;

// The PCM device, opened once for the run.  A device that cannot be opened,
// breaks or stops answering is not asked again.
class Device {
public:
    Device()
    {
        if (alsa_ == nullptr) {
            return;
        }
        alsa_->snd_lib_error_set_handler(ignore_alsa_error);
        snd_pcm_t* pcm = nullptr;
        if (alsa_->snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
            return;
        }
        if (alsa_->snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, sample_rate, 1,
                               latency_us) < 0) {
            alsa_->snd_pcm_close(pcm);
            return;
        }
        pcm_ = pcm;
    }

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    ~Device()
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

    // Writes the whole tone.  Gives the time (CLOCK_MONOTONIC, ms) at which
    // the device reckons its last sample heard, or nothing on failure.
    std::optional<std::int64_t> start_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms)
    {
        if (pcm_ == nullptr) {
            return std::nullopt;
        }
        const std::int64_t start = now_ms();
        if (!write_all(make_tone(frequency_hz, duration_ms), start + duration_ms + grace_ms)) {
            give_up();
            return std::nullopt;
        }
        // Not before the tone's length either: a device that swallows
        // samples at once (ALSA's "null") must not shorten it.
        return std::max(std::min(now_ms() + queued_ms(), start + duration_ms + settle_ms),
                        std::int64_t{start + duration_ms});
    }

    // Returns once the device has taken every sample of the tone.
    bool finish_tone()
    {
        if (pcm_ != nullptr && drain()) {
            return true;
        }
        give_up();
        return false;
    }

private:
    // Writes without blocking, so that a device that takes no more samples
    // cannot hold the tone past its deadline.
    bool write_all(const std::vector<std::int16_t>& samples, std::int64_t deadline)
    {
        if (alsa_->snd_pcm_prepare(pcm_) < 0) {
            return false;
        }
        std::size_t done = 0;
        while (done < samples.size()) {
            const snd_pcm_sframes_t written = alsa_->snd_pcm_writei(pcm_, samples.data() + done, samples.size() - done);
            if (written >= 0) {
                done += static_cast<std::size_t>(written);
            } else if (written == -EAGAIN) {
                const std::int64_t left = deadline - now_ms();
                if (left <= 0) {
                    return false;
                }
                // Not trusting the device's wake-up alone: a plugin that
                // signals late would let the buffer run dry.
                alsa_->snd_pcm_wait(pcm_, static_cast<int>(std::min<std::int64_t>(left, refill_ms)));
            } else if (alsa_->snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) {
                return false;
            }
        }
        // A tone shorter than the buffer has not started by itself.
        return alsa_->snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED || alsa_->snd_pcm_start(pcm_) >= 0;
    }

    // How long until the device reckons the last sample written heard,
    // speaker included.
    std::int64_t queued_ms()
    {
        snd_pcm_sframes_t queued = 0;
        if (alsa_->snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING || alsa_->snd_pcm_delay(pcm_, &queued) < 0 ||
            queued <= 0) {
            return 0;
        }
        return queued * 1000 / sample_rate + 1;
    }

    // Returns once the device has taken every sample.  Called as soon as the
    // last sample is written: a sound server may hold back the last part of
    // a stream, and play it only when told to drain, so waiting first would
    // leave a hole before the tone's end.  Nor is the stream ever dropped:
    // a server that falls behind still holds the tone's end when the
    // client's reckoning says it has played.  Draining blocks, with no
    // deadline of its own: Speaker's bounds it.
    bool drain()
    {
        alsa_->snd_pcm_nonblock(pcm_, 0);
        const int drained = alsa_->snd_pcm_drain(pcm_);
        alsa_->snd_pcm_nonblock(pcm_, 1);
        return drained >= 0 || drained == -EPIPE;
    }

    void give_up()
    {
        if (pcm_ != nullptr) {
            abandoned_pcm = pcm_;
            pcm_ = nullptr;
        }
    }

    const Alsa* alsa_ = Alsa::load();
    snd_pcm_t* pcm_ = nullptr;
};

// A sound server that is stopped or hung can block any ALSA call for good,
// opening included.  So the device lives on a worker thread, and Beep waits
// for it no longer than the tone plus a grace period: the countdown goes on
// without sound rather than hang.
//
// Beep returns when the device reckons the tone heard, and the worker drains
// the device meanwhile: a sound server acknowledges a drain a few of its
// cycles after the last sample plays (40-60 ms through PipeWire), and every
// pause would be that much longer.  The drain has long ended when the next
// tone is asked for, and the program's exit waits for it, so no tone's end is
// cut off.
class Speaker {
public:
    static Speaker& instance()
    {
        static Speaker speaker;
        return speaker;
    }

    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    bool beep(std::uint32_t frequency_hz, std::uint32_t duration_ms)
    {
        if (silent_) {
            return false;
        }
        if (!worker_.joinable()) {
            worker_ = std::thread(work, channel_);
        }
        std::unique_lock lock(channel_->mutex);
        if (!wait_until_idle(lock) || channel_->failed) {
            silent_ = true;
            return false;
        }
        channel_->request = Request{frequency_hz, duration_ms};
        channel_->busy = true;
        channel_->heard_at.reset();
        channel_->changed.notify_all();
        idle_by_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(duration_ms + grace_ms);
        if (!channel_->changed.wait_until(lock, idle_by_, [this] {
                return channel_->heard_at.has_value() || channel_->failed;
            })) {
            stuck_ = true;
            silent_ = true;
            return false;
        }
        if (!channel_->heard_at.has_value()) {
            silent_ = true; // a device that failed once is given up for the run (see Device)
            return false;
        }
        const std::int64_t left = *channel_->heard_at - now_ms();
        lock.unlock();
        if (left > 0) {
            Sleep(static_cast<std::uint32_t>(left));
        }
        return true;
    }

private:
    struct Request {
        std::uint32_t frequency_hz;
        std::uint32_t duration_ms;
    };

    // Shared with the worker, which may outlive the Speaker when stuck.
    struct Channel {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Request> request;
        bool busy = false;                    // a tone is being played or drained
        std::optional<std::int64_t> heard_at; // when the device reckons the current tone heard
        bool failed = false;                  // the device is given up
        bool quit = false;
    };

    Speaker() = default;

    ~Speaker()
    {
        if (!worker_.joinable()) {
            return;
        }
        {
            std::unique_lock lock(channel_->mutex);
            if (!wait_until_idle(lock)) {
                worker_.detach(); // it may never return; the process's exit ends it
                return;
            }
            channel_->quit = true;
        }
        channel_->changed.notify_all();
        worker_.join();
    }

    // Waits for the last tone's drain, no longer than its tone's bound.
    bool wait_until_idle(std::unique_lock<std::mutex>& lock)
    {
        if (!stuck_ && !channel_->changed.wait_until(lock, idle_by_, [this] { return !channel_->busy; })) {
            stuck_ = true;
        }
        return !stuck_;
    }

    static void work(const std::shared_ptr<Channel>& channel_pointer)
    {
        Channel& channel = *channel_pointer;
        Device device;
        for (;;) {
            Request request{};
            {
                std::unique_lock lock(channel.mutex);
                channel.changed.wait(lock, [&] { return channel.quit || channel.request.has_value(); });
                if (channel.quit) {
                    return;
                }
                request = *channel.request;
                channel.request.reset();
            }
            const std::optional<std::int64_t> heard_at = device.start_tone(request.frequency_hz, request.duration_ms);
            {
                const std::lock_guard lock(channel.mutex);
                channel.heard_at = heard_at;
                channel.failed = !heard_at.has_value();
            }
            channel.changed.notify_all();
            const bool drained = heard_at.has_value() && device.finish_tone();
            {
                const std::lock_guard lock(channel.mutex);
                channel.failed = !drained;
                channel.busy = false;
            }
            channel.changed.notify_all();
        }
    }

    std::shared_ptr<Channel> channel_ = std::make_shared<Channel>();
    std::thread worker_;
    std::chrono::steady_clock::time_point idle_by_; // the bound on the last tone's drain
    bool stuck_ = false;  // the worker is blocked in the device, maybe for good
    bool silent_ = false; // no more tones this run
};

} // namespace

bool Beep(std::uint32_t frequency_hz, std::uint32_t duration_ms)
{
    return Speaker::instance().beep(frequency_hz, duration_ms);
}
