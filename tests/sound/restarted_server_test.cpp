// The sound server restarted mid-run, recorded through each server and
// route: the lines, exit status and silent standard error are as ever, and
// every tone that starts once it answers again plays whole.
#include <atomic>
#include <cstddef>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <ostream>
#include <vector>

#include "expectations.h"
#include "process.h"
#include "recorded_run.h"
#include "retry.h"
#include "routes.h"
#include "schedule.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::tone_ms;
using test::wait_until;

// Tones [first, last) of the countdown are the recording's tones from
// `from` on, each whole.
void expect_whole(const std::vector<test::Tone>& tones, std::size_t from, std::size_t first, std::size_t last)
{
    ASSERT_GE(tones.size(), from + (last - first)) << "tones:" << test::describe(tones);
    for (std::size_t i = first; i < last; ++i) {
        EXPECT_EQ(test::tone_fault(tones[from + i - first], tone_ms[i], test::sink_rate), "")
            << "tone " << i + 1 << "; tones:" << test::describe(tones);
    }
}

// The sound server killed in the third tone and started again at the same
// socket 0.8 s later: each tone that starts once it answers plays whole.
class Restarted : public testing::TestWithParam<test::Server> {};

TEST_P(Restarted, TonesAfterItsReturnPlayWhole)
{
    test::run_again_once_if_pipewire_fails(GetParam(), [] {
        test::SoundServer server(GetParam());
        ASSERT_TRUE(server.ready()) << server.log();
        bool back = false;
        double back_at = 0;
        const test::RecordedRun run = test::record_run(
            server, {PROGRAM_PATH}, {.meanwhile = [&](int /*pid*/, const std::atomic<bool>& ended) {
                const auto start = Clock::now();
                if (wait_until(start + test::in_third_tone, ended)) {
                    back = server.restart(800ms);
                    back_at = std::chrono::duration<double>(Clock::now() - start).count();
                }
            }});
        const test::Outcome& outcome = run.outcome;
        const std::vector<test::Tone> tones = run.tones();

        ASSERT_TRUE(back) << server.log();
        std::cout << "back at " << back_at << " s; recorded after:" << test::describe(tones) << "\n";
        test::expect_clean_run(outcome);
        // The tone cut by the kill returns early; no pause is shortened.
        for (const double gap : test::line_gaps(outcome)) {
            EXPECT_GE(gap, 1.0 - test::read_jitter);
        }
        // Tone i follows line i (10..2), and the final tone the line "0!".
        ASSERT_EQ(outcome.line_seconds.size(), 11U);
        std::size_t first_after = 10;
        for (std::size_t i = 10; i-- > 0;) {
            // cppcheck-suppress containerOutOfBounds ; at most 10, of the 11 lines asserted above
            if (outcome.line_seconds[i == 9 ? 10 : i] > back_at + 0.05) {
                first_after = i;
            }
        }
        ASSERT_LT(first_after, 9U) << "the server came back too late to hear a tone: " << back_at << " s";
        // The recording may begin inside an earlier tone.
        const std::size_t expected = 10 - first_after;
        ASSERT_GE(tones.size(), expected) << "back at " << back_at << " s; tones:" << test::describe(tones);
        ASSERT_LE(tones.size(), expected + 1) << "tones:" << test::describe(tones);
        expect_whole(tones, tones.size() - expected, first_after, 10);
    });
}

INSTANTIATE_TEST_SUITE_P(Interruption, Restarted, testing::ValuesIn(test::available_servers()),
                         testing::PrintToStringParamName());

} // namespace
