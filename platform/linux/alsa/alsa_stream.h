// The stream that ALSA's device asks for, named once: the device plays by
// it, and the tests' probe of a sink's latency asks for the same.
#pragma once

#include <cstdint>

#include "tone_samples.h"

// Periods of `period_frames` (tone_samples.h), the cycle a PipeWire graph
// runs at by default.  A shorter period makes the graph change its cycle
// when the tone starts and again when it ends, and PipeWire 0.3 may lose a
// cycle or three of a tone doing so.  A longer one costs time through
// PulseAudio, which plays a tone later the longer the period: it reckons a
// tone heard 27 ms past its end with periods of 25 ms, 14 ms with these.
// Through a sound server the first write takes nearly twice the buffer:
// once the stream runs, the server takes what the buffer holds into its own
// at once, and the delay counts both.
//
// Eight periods, so that the buffer is written once in four periods, with
// three or more still to play: a sound client wakes a few times a second,
// and a desktop counts that against its battery.
constexpr unsigned int periods = 8;
// Rounded up, so that the nearest buffer ALSA finds is the whole periods.
constexpr auto latency_us =
    static_cast<unsigned int>((std::uint64_t{periods} * period_frames * 1'000'000 / sample_rate) + 1);
