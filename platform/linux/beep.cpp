// Beep: a sine through ALSA's "default" device, played so that a sound server
// in trouble never holds the countdown up for long.
#include <memory>
#include <new>

#include "alsa_device.h"
#include "platform.h"
#include "tone_player.h"

bool Beep(std::uint32_t frequency_hz, std::uint32_t duration_ms)
{
    // Out of memory for the player itself, the tone is silent: a player that
    // could not be made is tried again at the next tone.
    try {
        static TonePlayer player([](const Clock& clock) { return std::make_unique<AlsaDevice>(clock); },
                                 monotonic_ms);
        return player.play(frequency_hz, duration_ms);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
