// What the stand-in devices' libasound.so.2 answer alike: calls whose
// answer does not matter to them.  With FAKE_ALSA_CLOSE_HANGS set, closing
// a device never returns, as a plugin stuck on its server may.
#include <alsa/asoundlib.h>

#include <cstdlib>
#include <unistd.h>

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

} // extern "C"
