// Beep: a sine through the sound server, or ALSA's default, played so that a
// sound server in trouble never holds the countdown up for long.
#include "beep.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <unistd.h>
#include <utility>
#include <vector>

#include "alsa/alsa_device.h"
#include "first_that_opens.h"
#include "platform.h"
#include "pulse/pulse_device.h"
#include "run_budget.h"
#include "tone_device.h"
#include "tone_player.h"
#include "wait_bounds.h"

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

// The player made, once made: ended as the process exits.
TonePlayer* made_player = nullptr;

// Run as the process exits, before the sound libraries are torn down.  A
// worker still busy past the last tone's grace is stuck in one of them:
// then the process ends at once, its lines out, rather than tear down the
// libraries and the C++ runtime's statics under it.
void end_tones()
{
    if (!made_player->finish()) {
        std::cout.flush();
        _exit(0);
    }
}

// Out of memory for the player itself, there is none: a player that could
// not be made is tried again at the next tone.
TonePlayer* tone_player()
{
    try {
        static TonePlayer player(sound_device, monotonic_ms);
        // Where it cannot be had, the player's own end detaches a stuck worker.
        static const bool ended_at_exit = [] {
            made_player = &player;
            return std::atexit(end_tones) == 0;
        }();
        static_cast<void>(ended_at_exit);
        return &player;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

void start_tone_player()
{
    // A server slower to answer holds the first line up no longer than
    // this: the first line waits for the opening, not its tone.
    if (TonePlayer* const player = tone_player()) {
        player->wait_until_open(opening_wait_ms);
    }
}

bool Beep(std::uint32_t frequency_hz, std::uint32_t duration_ms)
{
    TonePlayer* const player = tone_player();
    return player != nullptr && player->play(frequency_hz, duration_ms);
}
