// The countdown through a slow sink, as a Bluetooth headset or a network
// sink is: one that reports a latency of 200 ms and plays each tone that
// much after it took it.  The lines keep their beat, every tone is heard
// whole, and the program ends as its last tone is heard to end.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "expectations.h"
#include "process.h"
#include "recorded_run.h"
#include "retry.h"
#include "routes.h"
#include "sound_server.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned latency_ms = 200;

class SlowSink : public testing::TestWithParam<test::Server> {};

TEST_P(SlowSink, KeepsTheBeatAndIsHeardOut)
{
    test::SoundServer server(GetParam(), latency_ms);
    if (!server.slow_sink_missing().empty()) {
        GTEST_SKIP() << server.slow_sink_missing();
    }
    ASSERT_TRUE(server.ready()) << server.log();
    // The sink must really be slow as a client sees it.
    // A second of silence: far less than its bound, even behind the slowest sink.
    const test::Outcome probe =
        test::run(SINK_LATENCY_PATH, {.environment = server.client_environment(), .deadline = 20s});
    ASSERT_EQ(probe.exit_status, 0) << probe.err;
    const double reported_ms = std::stod(probe.out);
    if (reported_ms < latency_ms - 20.0) {
        GTEST_SKIP() << "the slow sink adds " << reported_ms << " ms to a client's delay, not " << latency_ms;
    }
    std::cout << "the slow sink adds " << reported_ms << " ms to a client's delay\n";

    test::run_again_once_if_pipewire_fails(GetParam(), [&] {
        const test::RecordedRun run = test::record_run(server, {PROGRAM_PATH});
        test::expect_clean_run(run.outcome);
        // Lines 10..2 about 1.5 s apart: a tone call that waited for the
        // sink's latency too would make them 1.7 s.
        EXPECT_LE(test::median_cadence(run.outcome), 1.540);
        test::expect_whole_tones(run.tones());
        // The final tone is heard the latency after its 1.2 s were taken:
        // the program ends then, not before, and not long after.
        ASSERT_EQ(run.outcome.line_seconds.size(), 11U);
        const double exit_after_final_line = run.outcome.seconds - run.outcome.line_seconds.back();
        EXPECT_GE(exit_after_final_line, 1.2 + ((reported_ms - 25) / 1000)) << "ended before its tone was heard";
        EXPECT_LE(exit_after_final_line, 1.2 + ((reported_ms + 150) / 1000));
    });
}

INSTANTIATE_TEST_SUITE_P(Sound, SlowSink, testing::ValuesIn(test::available_servers()),
                         testing::PrintToStringParamName());

} // namespace
