// Prints how much a sink's own latency adds to the delay that a client of
// ALSA's "default" is told (ms): the delay past what is still buffered,
// with the stream that the program's ALSA device asks for, while a second
// of silence plays.  The median of the readings of its last 300 ms: through a sound
// server the latency comes into the delay only over the first few hundred.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <vector>

#include "alsa/alsa_stream.h"
#include "tone_samples.h"

int main()
{
    constexpr unsigned rate = sample_rate;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0 ||
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 1, latency_us) < 0) {
        std::cerr << "sink_latency: no device\n";
        return 1;
    }
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t period = 0;
    snd_pcm_get_params(pcm, &buffer, &period);
    const std::vector<std::int16_t> silence(rate);
    std::vector<double> beyond_ms;
    std::size_t done = 0;
    while (done < silence.size()) {
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm, silence.data() + done, silence.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written == -EAGAIN) {
            snd_pcm_wait(pcm, 10);
        } else if (written < 0 && snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0) {
            return 1;
        }
        snd_pcm_sframes_t room = 0;
        snd_pcm_sframes_t delay = 0;
        if (done > silence.size() * 7 / 10 && snd_pcm_avail_delay(pcm, &room, &delay) == 0) {
            const auto buffered = static_cast<snd_pcm_sframes_t>(buffer) - room;
            beyond_ms.push_back(static_cast<double>(delay - buffered) * 1000 / rate);
        }
    }
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
    if (beyond_ms.empty()) {
        return 1;
    }
    std::ranges::nth_element(beyond_ms, beyond_ms.begin() + static_cast<std::ptrdiff_t>(beyond_ms.size() / 2));
    std::cout << beyond_ms[beyond_ms.size() / 2] << "\n";
    return 0;
}
