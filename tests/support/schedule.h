// The countdown's schedule, as the program keeps it: what the tests time a
// run and find its tones by.
#pragma once

#include <chrono>
#include <cstddef>

namespace test {

// The tones after 10..2, and the long one after "0!" (ms).
inline constexpr std::size_t tone_count = 10;
inline constexpr double tone_ms[tone_count] = {500, 500, 500, 500, 500, 500, 500, 500, 500, 1200};

// When each tone (0 to 9) starts after the first, with no stop (ms): one
// every 1.5 s, and the final one a pause alone after line 1.
constexpr double tone_start_ms(std::size_t tone)
{
    return tone < tone_count - 1 ? static_cast<double>(tone) * 1500.0 : 14'500.0;
}

// A whole run with every tone played: its tones and its ten pauses (s).
inline constexpr double whole_run_s = 15.7;

// How long past its length a tone call may wait for its device (s): the
// bound that a fault costs the tone it hits.
inline constexpr double tone_grace_s = 1.0;

// In the tone after line 8, which starts 3 s into the run: where the tests
// bring a fault about mid-run.
inline constexpr std::chrono::milliseconds in_third_tone{3200};

} // namespace test
