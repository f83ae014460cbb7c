// The real binary with real tones: recorded through a private sound server,
// and with no sound device at all.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "process.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace {

constexpr const char* full_output = "10\n9\n8\n7\n6\n5\n4\n3\n2\n1\n0!\n";

TEST(Sound, TonesAndSilencesFollowTheCountdown)
{
    test::SoundServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    server.start_recording();
    const test::Outcome outcome = test::run(COUNTDOWN_PATH, {.environment = server.client_environment()});
    const std::vector<test::Tone> tones = test::find_tones(server.stop_recording(), test::sink_rate);

    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, full_output);
    EXPECT_EQ(outcome.err, "");
    // Each tone call returns once its tone has sounded: 15.7 s in all.
    EXPECT_GE(outcome.seconds, 15.7);
    EXPECT_LT(outcome.seconds, 17.0);

    ASSERT_EQ(tones.size(), 10U);
    for (std::size_t i = 0; i < tones.size(); ++i) {
        SCOPED_TRACE("tone " + std::to_string(i + 1));
        const test::Tone& tone = tones[i];
        const bool last = i == tones.size() - 1;
        EXPECT_NEAR(tone.duration_ms, last ? 1200 : 500, 3);
        EXPECT_NEAR(tone.frequency_hz, 523, 1);
        // No click: no step larger than the sine itself makes, and fades at both ends.
        const double sine_step = 2.0 * tone.peak * std::sin(std::numbers::pi * 523 / test::sink_rate);
        EXPECT_LE(tone.largest_step, sine_step * 1.05 + 2);
        EXPECT_LT(tone.edge_peak, tone.peak / 2);
        if (i > 0) {
            // The pause starts when the previous tone has ended: never less
            // than a second, plus the sink's latency for the next tone.
            const double silence = tone.start_ms - (tones[i - 1].start_ms + tones[i - 1].duration_ms);
            const double pause = last ? 2000 : 1000; // no tone after the line 1
            EXPECT_GE(silence, pause - 3);
            EXPECT_LE(silence, pause + 60);
        }
    }
}

// With nothing to play on, the run is the pauses alone, and alsa-lib's
// complaints do not reach standard error.
class NoDevice : public testing::TestWithParam<const char*> {};

TEST_P(NoDevice, OutputAndPausesUnchanged)
{
    const test::SilentHome home(GetParam());
    const test::Outcome outcome = test::run(COUNTDOWN_PATH, {.environment = home.client_environment()});

    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, full_output);
    EXPECT_EQ(outcome.err, "");
    EXPECT_GE(outcome.seconds, 10.0);
    EXPECT_LT(outcome.seconds, 10.5);
}

INSTANTIATE_TEST_SUITE_P(Sound, NoDevice, testing::Values("no-card", "no-server"),
                         [](const testing::TestParamInfo<const char*>& param_info) {
                             return std::string(param_info.param) == "no-card" ? "NoCard" : "NoServer";
                         });

} // namespace
