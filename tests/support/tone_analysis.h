// Finds the tones in a recording and measures them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct Tone {
    double start_ms = 0;
    double duration_ms = 0;
    double frequency_hz = 0;
    int peak = 0; // largest magnitude within the tone
    int largest_step = 0; // largest sample-to-sample change
    int edge_peak = 0; // largest magnitude in the first and last millisecond
    int end_peak = 0; // largest magnitude in the last millisecond
    double gap_ms = 0; // quiet within the tone, in stretches of 1 ms or more
};

// Mono 16-bit samples.  A tone is a stretch of samples above a small
// threshold, ended by at least min_silence_ms of quiet.
std::vector<Tone> find_tones(const std::vector<std::int16_t>& samples, unsigned sample_rate,
                             double min_silence_ms = 20);

std::vector<std::int16_t> read_samples(const std::string& path);

// What is wrong with a tone that should be whole: its length (within 3 ms),
// 523 Hz, no hole, no click (no step larger than the sine itself makes), and
// a fade at both ends.  Empty when nothing is.
std::string tone_fault(const Tone& tone, double expected_ms, unsigned sample_rate);

// The countdown's tones that a recording holds damaged, lost or cut in two,
// by their number (0 to 9): the recording's tones are put in the
// countdown's slots by when each starts, from the first one, one slot every
// 1.5 s and the final tone's 14.5 s after the first (scaled by the run's
// drift, when the final tone is there to tell it).
std::vector<int> damaged_tones(const std::vector<Tone>& tones, unsigned sample_rate);
// The countdown's tones that two recordings of one run both hear damaged:
// either recorder alone loses a cycle now and then, of its own, while a
// tone played damaged, both hear so.
std::vector<int> damaged_in_both(const std::vector<Tone>& one, const std::vector<Tone>& other,
                                 unsigned sample_rate);

// " 500.0 ms at 1234.5 ms;" for each tone, for a test's messages.
std::string describe(const std::vector<Tone>& tones);

} // namespace test
