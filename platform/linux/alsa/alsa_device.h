// ALSA's "default" PCM device, which reaches PipeWire or PulseAudio where a
// desktop runs them and the sound card where none does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "alsa_library.h"
#include "run_budget.h"
#include "tone_device.h"

class AlsaDevice final : public ToneDevice {
public:
    explicit AlsaDevice(Clock clock);
    ~AlsaDevice() override;
    AlsaDevice(const AlsaDevice&) = delete;
    AlsaDevice& operator=(const AlsaDevice&) = delete;

    bool ensure_open() override;
    std::optional<ToneTimes> play_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms,
                                       const Cancelled& cancelled) override;
    bool finish_tone() override;

private:
    std::optional<std::int64_t> write_all(const std::vector<std::int16_t>& samples, std::size_t tail,
                                          const Cancelled& cancelled);
    bool replace_stream();
    // The three ways of waiting for room, one of them for each write that
    // did not take all it was given.
    void wait_for_room(snd_pcm_sframes_t written, std::size_t left);
    void wait_for_last_period();
    static void look_again_in_a_period();
    static void wait_for_refill(std::size_t left);
    snd_pcm_sframes_t free_frames(); // the room in its buffer; -1 where the device cannot tell
    bool still_stalled();
    ToneTimes reckon(std::int64_t tone_end, snd_pcm_sframes_t tail);
    bool drain();
    void give_up();

    Clock clock_;
    const Alsa* alsa_ = nullptr; // loaded at the first opening
    snd_pcm_t* pcm_ = nullptr;
    snd_pcm_uframes_t buffer_frames_ = 0;
    // The room the device had when it stalled: took too little of a tone
    // for its whole bound.  Later tones are silent at once until it changes.
    std::optional<snd_pcm_sframes_t> stalled_room_;
};
