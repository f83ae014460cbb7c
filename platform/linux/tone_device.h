// What the tone player needs of a sound device.  Any call may block for
// good on a sound server that is stopped or hung; the player bounds that.
// A call that runs out of memory throws std::bad_alloc, and the player takes
// it for a failure.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

// When a tone is done, by the player's clock: played, once the sink has
// taken its last sample; heard, once that sample has come out of it.  They
// part by the sink's own latency: a Bluetooth headset's 100 to 300 ms.
struct ToneTimes {
    std::int64_t played_at;
    std::int64_t heard_at;
};

// A device's reckoning of a tone that ends at `tone_end` by its length,
// bounded: nothing played or heard before then, whatever the device has
// taken of it at once (ALSA's "null"), nothing heard more than a network
// sink's own latency after it, and nothing played after it is heard.
inline ToneTimes bounded_times(std::int64_t tone_end, std::int64_t played_at, std::int64_t heard_at)
{
    constexpr std::int64_t settle_ms = 750;
    const std::int64_t heard = std::clamp(heard_at, tone_end, tone_end + settle_ms);
    return {.played_at = std::clamp(played_at, tone_end, heard), .heard_at = heard};
}

class ToneDevice {
public:
    ToneDevice() = default;
    ToneDevice(const ToneDevice&) = delete;
    ToneDevice& operator=(const ToneDevice&) = delete;
    virtual ~ToneDevice() = default;

    // Opens the device unless it is open; false when it cannot be had.
    virtual bool ensure_open() = 0;

    // Asked between writes: true once nobody waits for the tone any more.
    using Cancelled = std::function<bool()>;

    // Writes the whole tone, giving up once it is cancelled.  Gives when the
    // device reckons the tone played and heard, or nothing where it is not
    // played: on failure, leaving the device closed; where the device only
    // plays nothing for now (a suspended sink, a server that takes
    // nothing), leaving it open, to find out at the next tone, without
    // waiting, whether it plays again.
    virtual std::optional<ToneTimes> play_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms,
                                               const Cancelled& cancelled) = 0;

    // Returns once the device has taken every sample of the tone, or can
    // take no more for now; false on failure, as play_tone leaves it.
    virtual bool finish_tone() = 0;
};
