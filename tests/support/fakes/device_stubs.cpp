// What the stand-in devices' libasound.so.2 answer alike: calls whose
// answer does not matter to them.  With FAKE_ALSA_CLOSE_HANGS set, closing
// a device never returns, as a plugin stuck on its server may; with
// FAKE_ALSA_CLOSE_MS, it returns that many milliseconds late, and aborts
// where the library was torn down at the process's exit meanwhile, as one
// that returned into a library's freed state would crash.
#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> closing{false};
std::atomic<bool> torn_down{false};

// As alsa-lib's teardown at exit, which takes a while: long enough that a
// close under way meanwhile returns into it.
__attribute__((destructor)) void tear_down()
{
    torn_down = true;
    if (closing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

} // namespace

extern "C" {

int snd_lib_error_set_handler(snd_lib_error_handler_t /*handler*/)
{
    return 0;
}

int snd_config_update_free_global()
{
    return 0;
}

int snd_pcm_set_params(snd_pcm_t* /*pcm*/, snd_pcm_format_t /*format*/, snd_pcm_access_t /*access*/,
                       unsigned int /*channels*/, unsigned int /*rate*/, int /*soft_resample*/,
                       unsigned int /*latency*/)
{
    return 0;
}

int snd_pcm_close(snd_pcm_t* /*pcm*/)
{
    if (std::getenv("FAKE_ALSA_CLOSE_HANGS") != nullptr) {
        for (;;) {
            pause();
        }
    }
    if (const char* late_ms = std::getenv("FAKE_ALSA_CLOSE_MS")) {
        closing = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(late_ms, nullptr, 10)));
        if (torn_down) {
            std::abort();
        }
        closing = false;
    }
    return 0;
}

int snd_pcm_recover(snd_pcm_t* /*pcm*/, int /*err*/, int /*silent*/)
{
    return 0;
}

int snd_pcm_nonblock(snd_pcm_t* /*pcm*/, int /*nonblock*/)
{
    return 0;
}

int snd_pcm_drop(snd_pcm_t* /*pcm*/)
{
    return 0;
}

} // extern "C"
