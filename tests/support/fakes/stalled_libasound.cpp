// A libasound.so.2 whose one device takes no samples and reports no error:
// every write returns 0 while the device says it has room, as a broken
// plugin or driver may.  The program must bound each tone without spinning.
#include <alsa/asoundlib.h>

namespace {

int device_storage = 0;
// NOLINTNEXTLINE(bugprone-casting-through-void): a handle that is only handed back, never read through
snd_pcm_t* const device = static_cast<snd_pcm_t*>(static_cast<void*>(&device_storage));

} // namespace

extern "C" {

int snd_pcm_open(snd_pcm_t** pcm, const char* /*name*/, snd_pcm_stream_t /*stream*/, int /*mode*/)
{
    *pcm = device;
    return 0;
}

int snd_pcm_get_params(snd_pcm_t* /*pcm*/, snd_pcm_uframes_t* buffer_size, snd_pcm_uframes_t* period_size)
{
    *buffer_size = 4096;
    *period_size = 1024;
    return 0;
}

int snd_pcm_prepare(snd_pcm_t* /*pcm*/)
{
    return 0;
}

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* /*pcm*/, const void* /*buffer*/, snd_pcm_uframes_t /*size*/)
{
    return 0;
}

int snd_pcm_wait(snd_pcm_t* /*pcm*/, int /*timeout*/)
{
    return 1; // room at once
}

snd_pcm_state_t snd_pcm_state(snd_pcm_t* /*pcm*/)
{
    return SND_PCM_STATE_PREPARED;
}

int snd_pcm_start(snd_pcm_t* /*pcm*/)
{
    return 0;
}

int snd_pcm_avail_delay(snd_pcm_t* /*pcm*/, snd_pcm_sframes_t* avail, snd_pcm_sframes_t* delay)
{
    *avail = 4096;
    *delay = 0;
    return 0;
}

int snd_pcm_drain(snd_pcm_t* /*pcm*/)
{
    return 0;
}

} // extern "C"
