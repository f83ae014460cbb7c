// A libasound.so.2 whose one device plays by the clock as a sound server's
// stream does through alsa-lib's plugin: as the stream starts, the server
// takes what the buffer holds into its own and as much again, and it has
// room once more only when what it holds is down to four periods.  Each
// tone's drain appends to the file named by LATE_ROOM_REPORT the least the
// device held when it was written to again: 0 if it ran dry.  Each opening
// appends to the file named by LATE_ROOM_OPENED when it ended, in
// nanoseconds on the monotonic clock.  With
// FAKE_ALSA_DRAIN_FAILS set, each drain fails; with
// FAKE_ALSA_TONE_NEVER_RETURNS or FAKE_ALSA_TONE_LOST, one tone's write
// never returns, or returns late with the server lost.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ios>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t rate = 48000;
constexpr std::int64_t period = 1024;
constexpr std::int64_t buffer = 8 * period;
constexpr std::int64_t asks_again_at = 4 * period;

struct Stream {
    bool running = false;
    Clock::time_point started;
    std::int64_t taken = 0;
    std::int64_t least_held = buffer * 2;

    std::int64_t held(Clock::time_point now) const
    {
        if (!running) {
            return taken;
        }
        const auto played =
            std::chrono::duration_cast<std::chrono::microseconds>(now - started).count() * rate / 1'000'000;
        return std::max<std::int64_t>(0, taken - played);
    }
    std::int64_t room(Clock::time_point now) const
    {
        if (!running) {
            return buffer - taken;
        }
        const std::int64_t now_held = held(now);
        return now_held <= asks_again_at ? buffer - now_held : 0;
    }
    void start(Clock::time_point now)
    {
        running = true;
        started = now;
    }
};

Stream stream;
int device_storage = 0;
// NOLINTNEXTLINE(bugprone-casting-through-void): a handle that is only handed back, never read through
snd_pcm_t* const device = static_cast<snd_pcm_t*>(static_cast<void*>(&device_storage));

void report(std::int64_t least_held)
{
    if (const char* path = std::getenv("LATE_ROOM_REPORT")) {
        std::ofstream(path, std::ios::app) << least_held << "\n";
    }
}

// The Nth tone of FAKE_ALSA_TONE_NEVER_RETURNS=N: its first write never
// returns, as a plugin stuck on its server's socket may.  Of
// FAKE_ALSA_TONE_LOST=N: its first write returns only after 2.2 s, with
// an underrun, as PipeWire 0.3's plugin reports a server lost, and no
// device opens after it.
bool server_lost = false;

int nth_tone()
{
    static int tones = 0;
    return ++tones;
}

bool is(const char* variable, int tone)
{
    const char* value = std::getenv(variable);
    return value != nullptr && std::strtol(value, nullptr, 10) == tone;
}

// True where the tone's first write is to fail as the server is lost.
bool tone_starts()
{
    const int tone = nth_tone();
    if (is("FAKE_ALSA_TONE_NEVER_RETURNS", tone)) {
        for (;;) {
            pause();
        }
    }
    if (is("FAKE_ALSA_TONE_LOST", tone)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        server_lost = true;
    }
    return server_lost;
}

} // namespace

extern "C" {

int snd_pcm_open(snd_pcm_t** pcm, const char* /*name*/, snd_pcm_stream_t /*stream*/, int /*mode*/)
{
    if (server_lost) {
        return -ENODEV;
    }
    *pcm = device;
    stream = {};
    return 0;
}

// The opening's last call.
int snd_pcm_get_params(snd_pcm_t* /*pcm*/, snd_pcm_uframes_t* buffer_size, snd_pcm_uframes_t* period_size)
{
    *buffer_size = buffer;
    *period_size = period;
    if (const char* path = std::getenv("LATE_ROOM_OPENED")) {
        std::ofstream(path, std::ios::app)
            << std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count()
            << "\n";
    }
    return 0;
}

int snd_pcm_prepare(snd_pcm_t* /*pcm*/)
{
    stream = {};
    return 0;
}

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* /*pcm*/, const void* /*buffer*/, snd_pcm_uframes_t size)
{
    if (!stream.running && stream.taken == 0) {
        if (tone_starts()) {
            return -EPIPE;
        }
    }
    const Clock::time_point now = Clock::now();
    if (stream.running) {
        stream.least_held = std::min(stream.least_held, stream.held(now));
    }
    const auto wanted = static_cast<std::int64_t>(size);
    std::int64_t took = std::min(wanted, stream.room(now));
    stream.taken += took;
    if (!stream.running && stream.taken == buffer) {
        // Started by the full buffer; the server takes it into its own.
        stream.start(now);
        const std::int64_t more = std::min(wanted - took, buffer);
        stream.taken += more;
        took += more;
    }
    return took > 0 ? took : -EAGAIN;
}

int snd_pcm_wait(snd_pcm_t* /*pcm*/, int timeout)
{
    const Clock::time_point now = Clock::now();
    if (stream.room(now) > 0) {
        return 1;
    }
    const std::int64_t to_room_us = (stream.held(now) - asks_again_at) * 1'000'000 / rate;
    const std::int64_t timeout_us = std::int64_t{timeout} * 1000;
    std::this_thread::sleep_for(std::chrono::microseconds(std::min(to_room_us + 1, timeout_us)));
    return stream.room(Clock::now()) > 0 ? 1 : 0;
}

snd_pcm_state_t snd_pcm_state(snd_pcm_t* /*pcm*/)
{
    return stream.running ? SND_PCM_STATE_RUNNING : SND_PCM_STATE_PREPARED;
}

int snd_pcm_start(snd_pcm_t* /*pcm*/)
{
    if (!stream.running) {
        stream.start(Clock::now());
    }
    return 0;
}

// alsa-lib's own declaration:
// cppcheck-suppress constParameter
// cppcheck-suppress constParameterPointer
int snd_pcm_avail_delay(snd_pcm_t* pcm, snd_pcm_sframes_t* avail, snd_pcm_sframes_t* delay)
{
    if (pcm == nullptr) {
        std::abort(); // as alsa-lib asserts
    }
    const Clock::time_point now = Clock::now();
    *avail = stream.room(now);
    *delay = stream.held(now);
    return 0;
}

int snd_pcm_drain(snd_pcm_t* /*pcm*/)
{
    const Clock::time_point now = Clock::now();
    std::this_thread::sleep_for(std::chrono::microseconds(stream.held(now) * 1'000'000 / rate));
    report(stream.least_held);
    stream.running = false;
    // With FAKE_ALSA_DRAIN_FAILS set, every drain fails once it is done.
    return std::getenv("FAKE_ALSA_DRAIN_FAILS") != nullptr ? -EIO : 0;
}

} // extern "C"
