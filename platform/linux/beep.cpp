// Beep: a sine through ALSA's "default" device, played so that a sound server
// in trouble never holds the countdown up for long.
#include "beep.h"

#include <cstdint>
#include <memory>
#include <new>

#include "alsa_device.h"
#include "platform.h"
#include "run_budget.h"
#include "tone_player.h"

namespace {

// Out of memory for the player itself, there is none: a player that could
// not be made is tried again at the next tone.
TonePlayer* tone_player()
{
    try {
        static TonePlayer player([](const Clock& clock) { return std::make_unique<AlsaDevice>(clock); },
                                 monotonic_ms);
        return &player;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

void start_tone_player()
{
    tone_player();
}

bool Beep(std::uint32_t frequency_hz, std::uint32_t duration_ms)
{
    TonePlayer* const player = tone_player();
    return player != nullptr && player->play(frequency_hz, duration_ms);
}
