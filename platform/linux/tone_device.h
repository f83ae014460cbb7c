// What the tone player needs of a sound device.  Any call may block for
// good on a sound server that is stopped or hung; the player bounds that.
// A call that runs out of memory throws std::bad_alloc, and the player takes
// it for a failure.
#pragma once

#include <cstdint>
#include <optional>

#include "run_budget.h"

class ToneDevice {
public:
    ToneDevice() = default;
    ToneDevice(const ToneDevice&) = delete;
    ToneDevice& operator=(const ToneDevice&) = delete;
    virtual ~ToneDevice() = default;

    // Opens the device unless it is open; false when it cannot be had.
    virtual bool open() = 0;

    // Writes the whole tone, giving up when the budget runs out.  Gives the
    // time (by the player's clock) at which the device reckons the tone's
    // last sample heard, or nothing on failure, leaving the device closed.
    virtual std::optional<std::int64_t> start_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms,
                                                   RunBudget& budget) = 0;

    // Returns once the device has taken every sample of the tone; false on
    // failure, leaving the device closed.
    virtual bool finish_tone() = 0;
};
