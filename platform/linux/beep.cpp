// Beep: a sine through ALSA's "default" device, played so that a sound server
// in trouble never holds the countdown up for long.
#include "beep.h"

#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "alsa_device.h"
#include "platform.h"
#include "pulse_device.h"
#include "run_budget.h"
#include "tone_device.h"
#include "tone_player.h"

namespace {

// The sound server's own protocol first, where one answers; ALSA's default
// where none does.  Chosen again whenever the chosen one cannot be opened.
class FirstThatOpens final : public ToneDevice {
public:
    explicit FirstThatOpens(const Clock& clock) : pulse_(clock), alsa_(clock)
    {
    }

    bool open() override
    {
        if (chosen_ != nullptr && chosen_->open()) {
            return true;
        }
        chosen_ = nullptr;
        if (pulse_.open()) {
            chosen_ = &pulse_;
        } else if (alsa_.open()) {
            chosen_ = &alsa_;
        }
        return chosen_ != nullptr;
    }
    std::optional<ToneTimes> start_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms,
                                        const Cancelled& cancelled) override
    {
        return chosen_ != nullptr ? chosen_->start_tone(frequency_hz, duration_ms, cancelled) : std::nullopt;
    }
    bool finish_tone() override
    {
        return chosen_ != nullptr && chosen_->finish_tone();
    }

private:
    PulseDevice pulse_;
    AlsaDevice alsa_;
    ToneDevice* chosen_ = nullptr;
};

// Out of memory for the player itself, there is none: a player that could
// not be made is tried again at the next tone.
TonePlayer* tone_player()
{
    try {
        static TonePlayer player([](const Clock& clock) { return std::make_unique<FirstThatOpens>(clock); },
                                 monotonic_ms);
        return &player;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

void start_tone_player()
{
    // Reaching a sound server takes a few milliseconds, PipeWire's ALSA
    // plugin some 20: the first line waits for that, not its tone.  A
    // server slower to answer holds the first line up no longer than this.
    constexpr std::int64_t opening_wait_ms = 100;
    if (TonePlayer* const player = tone_player()) {
        player->wait_until_open(opening_wait_ms);
    }
}

bool Beep(std::uint32_t frequency_hz, std::uint32_t duration_ms)
{
    TonePlayer* const player = tone_player();
    return player != nullptr && player->play(frequency_hz, duration_ms);
}
