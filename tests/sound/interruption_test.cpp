// The countdown stopped and continued (Ctrl-Z, then fg), and its sound server
// restarted mid-run, recorded through each server and route: the lines, exit
// status and silent standard error are as ever, and every tone after the
// interruption plays whole.
#include <atomic>
#include <cstddef>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>
#include <utility>
#include <vector>

#include "expectations.h"
#include "process.h"
#include "retry.h"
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

class Suspended : public testing::TestWithParam<test::Server> {
protected:
    // Runs the countdown, stopped `at` after its start for `stopped_for`.
    static std::pair<test::Outcome, std::vector<test::Tone>> run_stopped(std::chrono::milliseconds at,
                                                                         std::chrono::milliseconds stopped_for)
    {
        test::SoundServer server(GetParam());
        EXPECT_TRUE(server.ready()) << server.log();
        test::RecordedRun run =
            test::record_run(server, {PROGRAM_PATH}, {.meanwhile = [&](int pid, const std::atomic<bool>& ended) {
                                 if (wait_until(Clock::now() + at, ended)) {
                                     kill(pid, SIGSTOP);
                                     std::this_thread::sleep_for(stopped_for);
                                     kill(pid, SIGCONT);
                                 }
                             }});
        const std::vector<test::Tone> tones = run.tones();
        std::cout << "recorded:" << test::describe(tones) << "\n";
        test::expect_clean_run(run.outcome);
        EXPECT_GE(run.outcome.seconds, 15.7 + std::chrono::duration<double>(stopped_for).count() - 0.6);
        return {std::move(run.outcome), tones};
    }
};

// Stopped during the third tone: the tone is split, and may lose what the
// device held when the stop came; every later tone plays whole.
TEST_P(Suspended, MidToneLaterTonesPlayWhole)
{
    test::run_again_once_if_pipewire_fails(GetParam(), [] {
        const auto [outcome, tones] = run_stopped(3200ms, 4s);
        expect_whole(tones, 0, 0, 2);
        // Tone 3 in two parts, then the other seven.
        ASSERT_EQ(tones.size(), 11U) << "tones:" << test::describe(tones);
        EXPECT_LE(tones[2].duration_ms + tones[3].duration_ms, tone_ms[2] + 3);
        expect_whole(tones, 4, 3, 10);
    });
}

// Stopped during the final tone: the run ends with the rest of it played,
// fading out at its real end.
TEST_P(Suspended, InTheFinalToneItsRestStillPlays)
{
    test::run_again_once_if_pipewire_fails(GetParam(), [] {
        const auto [outcome, tones] = run_stopped(15000ms, 3s);
        expect_whole(tones, 0, 0, 9);
        ASSERT_EQ(tones.size(), 11U) << "tones:" << test::describe(tones);
        const test::Tone& before = tones[9];
        const test::Tone& rest = tones[10];
        EXPECT_GE(rest.start_ms - (before.start_ms + before.duration_ms), 2500)
            << "tones:" << test::describe(tones);
        EXPECT_GE(before.duration_ms + rest.duration_ms, tone_ms[9] - 200) << "tones:" << test::describe(tones);
        EXPECT_LT(rest.end_peak, rest.peak / 2)
            << "the final tone does not fade out; tones:" << test::describe(tones);
    });
}

// Stopped during a pause: nothing changes.
TEST_P(Suspended, MidPauseChangesNothing)
{
    test::run_again_once_if_pipewire_fails(GetParam(), [] {
        const auto [outcome, tones] = run_stopped(1300ms, 4s);
        ASSERT_EQ(tones.size(), 10U) << "tones:" << test::describe(tones);
        expect_whole(tones, 0, 0, 10);
    });
}

INSTANTIATE_TEST_SUITE_P(Interruption, Suspended, testing::ValuesIn(test::available_servers()),
                         [](const testing::TestParamInfo<test::Server>& param_info) {
                             return test::name_of(param_info.param);
                         });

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
                if (wait_until(start + 3200ms, ended)) {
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
                         [](const testing::TestParamInfo<test::Server>& param_info) {
                             return test::name_of(param_info.param);
                         });

} // namespace
