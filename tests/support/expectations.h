// What every run of the countdown must show, whatever else a test does to it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <vector>

#include "process.h"
#include "schedule.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace test {

inline constexpr const char* full_output = "10\n9\n8\n7\n6\n5\n4\n3\n2\n1\n0!\n";

inline void expect_clean_run(const Outcome& outcome)
{
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, full_output);
    EXPECT_EQ(outcome.err, "");
}

// How late the test may read a line on a busy machine, which shortens the
// gap measured after it.  Whole-run times carry no such error.
inline constexpr double read_jitter = 0.05;

// The time from each line to the next: a tone and a pause after 10..2, a
// pause alone after 1.
inline std::vector<double> line_gaps(const Outcome& outcome)
{
    std::vector<double> gaps;
    for (std::size_t i = 1; i < outcome.line_seconds.size(); ++i) {
        gaps.push_back(outcome.line_seconds[i] - outcome.line_seconds[i - 1]);
    }
    return gaps;
}

// The median of the gaps between lines 10..2, a tone and a pause each: a
// tone call that waited for a slow sink's latency too would lengthen it.
// Not a number, and a failure, for a run cut short: no bound holds for it.
inline double median_cadence(const Outcome& outcome)
{
    std::vector<double> gaps = line_gaps(outcome);
    if (gaps.size() < 8) {
        ADD_FAILURE() << "a cadence of " << gaps.size() << " gaps, where lines 10..2 have 8";
        return std::nan("");
    }
    gaps.resize(8);
    std::ranges::nth_element(gaps, gaps.begin() + 4);
    return gaps[4];
}

// The silent beat of a run whose tones cannot be played: each gap its
// pause alone, a tone costing nothing.  The first gap may hold the first
// tone's finding out that there is nothing to play on, within
// `first_gap_below`.
inline void expect_silent_beat(const Outcome& outcome, double first_gap_below)
{
    const std::vector<double> gaps = line_gaps(outcome);
    ASSERT_EQ(gaps.size(), 10U);
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        const double below = i == 0 ? first_gap_below : 1.1;
        EXPECT_GE(gaps[i], 1.0 - read_jitter) << "after line " << 10 - i;
        EXPECT_LT(gaps[i], below) << "after line " << 10 - i;
    }
}

// Every line gap holds at least its tone and its pause: nothing cut short.
inline void expect_tones_and_pauses_in_full(const Outcome& outcome)
{
    const std::vector<double> gaps = line_gaps(outcome);
    ASSERT_EQ(gaps.size(), 10U);
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        EXPECT_GE(gaps[i], (i < 9 ? 1.5 : 1.0) - read_jitter) << "after line " << 10 - i;
    }
}

// Ten tones, each whole.
inline void expect_whole_tones(const std::vector<Tone>& tones)
{
    ASSERT_EQ(tones.size(), std::size(tone_ms)) << "tones:" << describe(tones);
    for (std::size_t i = 0; i < tones.size(); ++i) {
        EXPECT_EQ(tone_fault(tones[i], tone_ms[i], sink_rate), "") << "tone " << i + 1;
    }
}

// The first `count` of a recording's tones whole: the countdown's first
// tones, where a fault came after them.
inline void expect_first_tones_whole(const std::vector<Tone>& tones, std::size_t count)
{
    ASSERT_GE(tones.size(), count) << "tones:" << describe(tones);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(tone_fault(tones[i], tone_ms[i], sink_rate), "") << "tone " << i + 1;
    }
}

// The last `count` of a recording's tones whole: the countdown's last
// tones, where a fault came before them.
inline void expect_last_tones_whole(const std::vector<Tone>& tones, std::size_t count)
{
    ASSERT_GE(tones.size(), count) << "tones:" << describe(tones);
    for (std::size_t from_end = 1; from_end <= count; ++from_end) {
        const std::size_t slot = std::size(tone_ms) - from_end;
        EXPECT_EQ(tone_fault(tones[tones.size() - from_end], tone_ms[slot], sink_rate), "")
            << "tone " << slot + 1 << ", tones:" << describe(tones);
    }
}

} // namespace test
