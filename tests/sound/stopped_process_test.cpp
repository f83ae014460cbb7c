// The countdown stopped and continued (Ctrl-Z, then fg), recorded through
// each server and route: the lines, exit status and silent standard error
// are as ever, a tone that a stop comes in loses at most what the device
// held, and every other tone plays whole.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <numeric>
#include <ostream>
#include <ratio>
#include <string>
#include <thread>
#include <tuple>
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

// The countdown stopped (SIGSTOP, as Ctrl-Z does) and continued: `into_ms`
// after the start of its tone `tone` (1 to 10), past that tone's length in
// the pause after it, for `for_ms`.
struct Stop {
    int tone;
    double into_ms;
    double for_ms;
};

// Two stops a run, far enough apart that they cannot interact.
struct StoppedRun {
    const char* what;
    std::vector<Stop> stops;
};

void PrintTo(const StoppedRun& stopped, std::ostream* out)
{
    *out << stopped.what;
}

// What a stop may cost a tone: what the device held, not yet played, when
// it came.
constexpr double at_most_lost_ms = 250;
// How much shorter than its second the quiet between two tones may be: the
// sink's blocks move a tone's start by up to one of them.
constexpr double pause_slack_ms = 50;

class StoppedProcess : public testing::TestWithParam<std::tuple<test::Server, StoppedRun>> {};

TEST_P(StoppedProcess, EveryToneWholeAndNoneLost)
{
    const test::Server server_kind = std::get<0>(GetParam());
    const StoppedRun& stopped = std::get<1>(GetParam());
    test::run_again_once_if_pipewire_fails(server_kind, [&] {
        test::SoundServer server(server_kind);
        ASSERT_TRUE(server.ready()) << server.log();
        const double stopped_ms = std::accumulate(stopped.stops.begin(), stopped.stops.end(), 0.0,
                                                  [](double sum, const Stop& stop) { return sum + stop.for_ms; });
        const test::RecordedRun run = test::record_run(
            server, {PROGRAM_PATH}, {.meanwhile = [&](int pid, const std::atomic<bool>& ended) {
                const auto start = Clock::now();
                double earlier_ms = 0; // the stops so far move the later ones on
                for (const Stop& stop : stopped.stops) {
                    const auto at = std::chrono::duration<double, std::milli>(
                        test::tone_start_ms(static_cast<std::size_t>(stop.tone - 1)) + stop.into_ms + earlier_ms);
                    if (!wait_until(start + std::chrono::duration_cast<Clock::duration>(at), ended)) {
                        return;
                    }
                    kill(pid, SIGSTOP);
                    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(stop.for_ms));
                    kill(pid, SIGCONT);
                    earlier_ms += stop.for_ms;
                }
            }});
        const std::vector<test::Tone> tones = run.tones();
        std::cout << "recorded:" << test::describe(tones) << "\n";
        test::expect_clean_run(run.outcome);
        EXPECT_GE(run.outcome.seconds, test::whole_run_s + (stopped_ms / 1000) - 0.6);
        EXPECT_LE(run.outcome.seconds, test::whole_run_s + (stopped_ms / 1000) + 0.8);
        // Each tone in one part, or in parts where a stop came in it, and
        // the pause after it whole: a tone's end is heard before the
        // countdown goes on.
        std::size_t next = 0;
        for (int tone = 1; tone <= 10; ++tone) {
            const double length = tone_ms[tone - 1];
            const bool stopped_in = std::ranges::any_of(
                stopped.stops, [&](const Stop& stop) { return stop.tone == tone && stop.into_ms < length; });
            ASSERT_LT(next, tones.size()) << "tone " << tone << " lost; tones:" << test::describe(tones);
            if (next > 0) {
                const test::Tone& before = tones[next - 1];
                EXPECT_GE(tones[next].start_ms - (before.start_ms + before.duration_ms), 1000 - pause_slack_ms)
                    << "pause before tone " << tone << "; tones:" << test::describe(tones);
            }
            if (!stopped_in) {
                EXPECT_EQ(test::tone_fault(tones[next], length, test::sink_rate), "")
                    << "tone " << tone << "; tones:" << test::describe(tones);
                ++next;
                continue;
            }
            // Its parts: a server may leave a hole in what follows the stop.
            double heard = tones[next].duration_ms;
            while (heard < length - 3 && next + 1 < tones.size() &&
                   heard + tones[next + 1].duration_ms <= length + 3) {
                heard += tones[++next].duration_ms;
            }
            EXPECT_LE(heard, length + 3) << "tone " << tone << "; tones:" << test::describe(tones);
            EXPECT_GE(heard, length - at_most_lost_ms) << "tone " << tone << "; tones:" << test::describe(tones);
            ++next;
        }
        EXPECT_EQ(next, tones.size()) << "more tones than the countdown's:" << test::describe(tones);
        // The final tone fades out at its real end.
        EXPECT_LT(tones.back().end_peak, tones.back().peak / 2) << "tones:" << test::describe(tones);
    });
}

// Stops of 0.2 to 4 s: early, in the middle and late in a short tone, in a
// pause, in the final tone, and in the drains after a tone's last write.
const StoppedRun stopped_runs[] = {
    {"EarlyInAToneThenLongInAPause", {{2, 50, 200}, {6, 1000, 4000}}},
    {"LongMidToneThenLateInATone", {{2, 250, 4000}, {6, 450, 500}}},
    {"LateInAToneThenShortMidTone", {{3, 450, 1500}, {7, 250, 200}}},
    {"InAPauseThenEarlyInTheFinalTone", {{4, 1000, 200}, {10, 100, 1500}}},
    {"MidToneThenMidFinalTone", {{5, 250, 500}, {10, 600, 1500}}},
    {"InTheDrainsOfAToneAndTheFinalTone", {{2, 420, 500}, {10, 1150, 4000}}},
};

INSTANTIATE_TEST_SUITE_P(Interruption, StoppedProcess,
                         testing::Combine(testing::ValuesIn(test::available_servers()),
                                          testing::ValuesIn(stopped_runs)),
                         [](const testing::TestParamInfo<StoppedProcess::ParamType>& param_info) {
                             return std::string(std::get<1>(param_info.param).what) + "_" +
                                    test::name_of(std::get<0>(param_info.param));
                         });

} // namespace
