// A sink that plays nothing for a while, suspended by the user (a mixer's
// "suspend", pasuspender): while it is, each tone is not played and costs
// no time, the silent beat of a run without a sound device; once it is
// resumed, the tones play on it again, whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "expectations.h"
#include "process.h"
#include "recorded_run.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace {

using namespace std::chrono_literals;

// The gaps between the lines once the sink is suspended mid-run: at most a
// tone and a pause, and a little more; a second at least.  A tone call that
// waited for the sink would take 2 s.
void expect_beat(const test::Outcome& outcome, double longest_gap, std::size_t longer_gaps_allowed)
{
    test::expect_clean_run(outcome);
    const std::vector<double> gaps = test::line_gaps(outcome);
    ASSERT_EQ(gaps.size(), 10U);
    std::size_t longer = 0;
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        EXPECT_GE(gaps[i], 1.0 - test::read_jitter) << "after line " << 10 - i;
        EXPECT_LE(gaps[i], longest_gap) << "after line " << 10 - i;
        if (gaps[i] > 1.55) {
            ++longer;
        }
    }
    EXPECT_LE(longer, longer_gaps_allowed) << "gaps over 1.55 s";
}

struct SuspendedCase {
    const char* name;
    bool pasuspender; // suspended by pasuspender for the program's run, else before it
};

void PrintTo(const SuspendedCase& c, std::ostream* out)
{
    *out << c.name;
}

class SuspendedSink : public testing::TestWithParam<SuspendedCase> {};

TEST_P(SuspendedSink, KeepsTheSilentBeat)
{
    const test::SoundServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    test::Outcome outcome;
    if (GetParam().pasuspender) {
        outcome = test::run("/usr/bin/pasuspender",
                            {.arguments = {"--server=" + server.pulse_server(), "--", PROGRAM_PATH},
                             .environment = server.client_environment()});
    } else {
        ASSERT_TRUE(server.suspend_sink(true)) << server.log();
        outcome = test::run(PROGRAM_PATH, {.environment = server.client_environment()});
    }
    // As with no device at all: a tone that waited out its length on the
    // sink would make a gap of 1.5 s.
    test::expect_clean_run(outcome);
    test::expect_silent_beat(outcome, 1.1);
    EXPECT_GE(outcome.seconds, 10.0);
    EXPECT_LE(outcome.seconds, 10.5);
    // Nothing spins while the sink plays nothing.
    EXPECT_LT(test::cpu_seconds(outcome.usage), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Reliability, SuspendedSink,
                         testing::Values(SuspendedCase{"BeforeTheRun", false},
                                         SuspendedCase{"ByPasuspender", true}),
                         testing::PrintToStringParamName());

// Suspended in the tone after line 7, resumed as line 4 comes, three
// silent beats later.  The tones after 10..8 are whole, and so are those
// after 3 and 2 and the final one; the one that the suspension cut, and
// the one that it may meet, are not looked at.
TEST(Reliability, SinkSuspendedMidRunAndResumed)
{
    test::SoundServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    bool suspended = false;
    bool resumed = false;
    const test::RecordedRun run =
        test::record_run(server, {PROGRAM_PATH}, {.meanwhile = [&](int /*pid*/, const std::atomic<bool>& ended) {
                             // As the program starts, after the recorder's start.
                             const auto start = std::chrono::steady_clock::now();
                             if (test::wait_until(start + 4600ms, ended)) {
                                 suspended = server.suspend_sink(true);
                             }
                             if (test::wait_until(start + 7600ms, ended)) {
                                 resumed = server.suspend_sink(false);
                             }
                         }});
    ASSERT_TRUE(suspended && resumed) << server.log();
    // The tone that the suspension cuts may be answered only by the wait
    // for room: one gap of its tone and the wait.
    expect_beat(run.outcome, 2.1, 1);
    const std::vector<test::Tone> tones = run.tones();
    ASSERT_GE(tones.size(), 6U) << test::describe(tones);
    EXPECT_LE(tones.size(), 8U) << test::describe(tones);
    test::expect_first_tones_whole(tones, 3);
    test::expect_last_tones_whole(tones, 3);
}

} // namespace
