// The real binary's tones, recorded through a private sound server.  Those
// on a machine made busy on purpose run alone (RUN_SERIAL); the others run
// side by side, each with cores of its own (tests/CMakeLists.txt).
#include <cstddef>
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "busy_machine.h"
#include "expectations.h"
#include "process.h"
#include "recorded_run.h"
#include "retry.h"
#include "routes.h"
#include "schedule.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace {

using test::BusyMachine;

using test::tone_ms;

// Each kind of sound server, by each route that ALSA's "default" takes to it.
class Recording : public testing::TestWithParam<test::Server> {};

TEST_P(Recording, TonesAndSilencesFollowTheCountdown)
{
    test::run_again_once_if_pipewire_fails(GetParam(), [] {
        test::SoundServer server(GetParam());
        ASSERT_TRUE(server.ready()) << server.log();
        const test::RecordedRun run = test::record_run(server, {PROGRAM_PATH});
        const test::Outcome& outcome = run.outcome;
        const std::vector<test::Tone> tones = run.tones();

        EXPECT_EQ(outcome.exit_status, 0);
        EXPECT_EQ(outcome.out, test::full_output);
        EXPECT_EQ(outcome.err, "");
        // Each tone call returns once its tone has sounded: 15.7 s in all.
        EXPECT_GE(outcome.seconds, test::whole_run_s);
        EXPECT_LT(outcome.seconds, 17.0);

        test::expect_whole_tones(tones);
        // The silence before each tone: a pause, and two around the silent line 1.
        // A sound server starts and ends a stream on its own cycles (a PipeWire
        // graph's are 21 ms), so the silence heard is the pause to within about
        // one of them.  A tone call that returns well before its tone has played,
        // or long after, is out of bounds.
        constexpr double silence_before_ms[] = {0, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 2000};
        for (std::size_t i = 1; i < tones.size() && i < std::size(tone_ms); ++i) {
            const double silence = tones[i].start_ms - (tones[i - 1].start_ms + tones[i - 1].duration_ms);
            EXPECT_GE(silence, silence_before_ms[i] - 25) << "before tone " << i + 1;
            EXPECT_LE(silence, silence_before_ms[i] + 60) << "before tone " << i + 1;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Sound, Recording, testing::ValuesIn(test::available_servers()),
                         testing::PrintToStringParamName());

// Through PipeWire, this is a flaky test (tests/flaky).
INSTANTIATE_TEST_SUITE_P(Sound, BusyMachine, testing::Values(test::Server::pulseaudio),
                         testing::PrintToStringParamName());

} // namespace
