// Beep: a sine through the sound server, or ALSA's default, played so that a
// sound server in trouble never holds the countdown up for long.
#include "beep.h"

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "alsa/alsa_device.h"
#include "first_that_opens.h"
#include "platform.h"
#include "pulse/pulse_device.h"
#include "run_budget.h"
#include "tone_device.h"
#include "tone_player.h"

namespace {

// The sound server's own protocol first, where one answers; ALSA's default
// where none does.
std::unique_ptr<ToneDevice> sound_device(const Clock& clock)
{
    std::vector<std::unique_ptr<ToneDevice>> devices;
    devices.push_back(std::make_unique<PulseDevice>(clock));
    devices.push_back(std::make_unique<AlsaDevice>(clock));
    return std::make_unique<FirstThatOpens>(std::move(devices));
}

// Out of memory for the player itself, there is none: a player that could
// not be made is tried again at the next tone.
TonePlayer* tone_player()
{
    try {
        static TonePlayer player(sound_device, monotonic_ms);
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
