// The program's own source, linked against recording fakes of Beep and Sleep,
// run without waiting for real time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"

namespace {

struct Step {
    const char* line;
    int tone_ms; // 0: no tone
    int pause_ms; // 0: no pause
};

// The whole run, step by step.
constexpr Step steps[] = {
    {"10", 500, 1000}, {"9", 500, 1000}, {"8", 500, 1000}, {"7", 500, 1000}, {"6", 500, 1000}, {"5", 500, 1000},
    {"4", 500, 1000},  {"3", 500, 1000}, {"2", 500, 1000}, {"1", 0, 1000},   {"0!", 1200, 0},
};

std::string expected_transcript()
{
    std::string transcript;
    for (const Step& step : steps) {
        transcript += std::string(step.line) + "\n";
        if (step.tone_ms != 0) {
            transcript += "<beep 523 " + std::to_string(step.tone_ms) + ">\n";
        }
        if (step.pause_ms != 0) {
            transcript += "<sleep " + std::to_string(step.pause_ms) + ">\n";
        }
    }
    return transcript;
}

class Seam : public testing::TestWithParam<bool> {};

// Each line is flushed before its tone starts, the tones and pauses come in
// exactly this order with these values, and a failing Beep changes nothing.
TEST_P(Seam, WritesFlushesTonesAndPausesInOrder)
{
    const bool beep_fails = GetParam();
    test::Launch launch;
    launch.environment = std::vector<std::string>{};
    if (beep_fails) {
        launch.environment->emplace_back("FAKE_BEEP_FAILS=1");
    }

    const test::Outcome outcome = test::run(PROGRAM_PATH, launch);

    EXPECT_EQ(outcome.out, expected_transcript());
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Beep, Seam, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param_info) {
                             return param_info.param ? "Fails" : "Succeeds";
                         });

} // namespace
