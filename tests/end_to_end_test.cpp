// The real binary, as a user runs it, with no sound device: each case takes
// the full ten seconds of pauses, so CTest runs the cases side by side.
#include <gtest/gtest.h>

#include "process.h"
#include "sound_server.h"

namespace {

constexpr const char* full_output = "10\n9\n8\n7\n6\n5\n4\n3\n2\n1\n0!\n";

struct Case {
    const char* name;
    test::Launch launch;
    const char* expected_out; // nullptr: standard output is not captured
};

const Case cases[] = {
    {"Plain", {}, full_output},
    {"Arguments", {.arguments = {"5", "--help", "-n", "3", ""}}, full_output},
    {"EmptyEnvironment", {.environment = std::vector<std::string>{}}, full_output},
    {"ForeignLocale",
     {.environment = std::vector<std::string>{"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8", "POSIXLY_CORRECT=1",
                                              "COLUMNS=1"}},
     full_output},
    {"InputText", {.input = test::Input::text, .input_text = "3\n2\n1\n\x03q\n"}, full_output},
    {"InputClosed", {.input = test::Input::closed}, full_output},
    {"OutputClosed", {.output = test::Output::closed}, nullptr},
    {"ReaderGoneAfterFirstLine", {.output = test::Output::pipe_closed_early}, "10\n"},
    {"OutputDeviceFull", {.output = test::Output::full_device}, nullptr},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class EndToEnd : public testing::TestWithParam<Case> {};

TEST_P(EndToEnd, RunsInFullAndExitsZero)
{
    const Case& c = GetParam();
    // No sound device, even on a machine that has one.
    const test::SilentHome home("no-card");
    test::Launch launch = c.launch;
    if (!launch.environment) {
        launch.environment = home.client_environment();
    }
    const test::Outcome outcome = test::run(COUNTDOWN_PATH, launch);

    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.err, "");
    if (c.expected_out != nullptr) {
        EXPECT_EQ(outcome.out, c.expected_out);
        // The line 10 is flushed before the first tone and pause.
        EXPECT_GE(outcome.first_line_seconds, 0.0);
        EXPECT_LT(outcome.first_line_seconds, 0.5);
    }
    // Ten pauses of a second; silent tones make up no time.  The upper
    // bound is loose: only a real fault (an extra pause, a hang) breaks it.
    EXPECT_GE(outcome.seconds, 10.0);
    EXPECT_LT(outcome.seconds, 12.0);
}

INSTANTIATE_TEST_SUITE_P(Streams, EndToEnd, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

} // namespace
