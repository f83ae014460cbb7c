// The real binary under valgrind's memcheck, with and without a sound device:
// no memory error and no leak, alsa-lib's and the sound server's client
// library included.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "expectations.h"
#include "process.h"
#include "silent_home.h"
#include "sound_server.h"
#include "stopped_after_last_line.h"

namespace {

using namespace std::chrono_literals;

// The program under memcheck, with `environment`: its outcome, and
// memcheck's report.
std::pair<test::Outcome, std::string> run_under_memcheck(const std::vector<std::string>& environment,
                                                         test::Launch launch = {})
{
    const std::string log =
        (std::filesystem::temp_directory_path() / ("countdown-memcheck-" + std::to_string(getpid()) + ".log"))
            .string();
    launch.arguments = {"--error-exitcode=99",
                        "--leak-check=full",
                        "--errors-for-leak-kinds=definite,indirect,possible",
                        "--show-leak-kinds=definite,indirect,possible",
                        "--log-file=" + log,
                        PROGRAM_PATH};
    launch.environment = environment;
    const test::Outcome outcome = test::run("/usr/bin/valgrind", launch);
    std::stringstream report;
    report << std::ifstream(log).rdbuf();
    std::filesystem::remove(log);
    return {outcome, report.str()};
}

void expect_clean_under_memcheck(const test::Outcome& outcome, const std::string& report)
{
    EXPECT_EQ(outcome.exit_status, 0) << report;
    EXPECT_EQ(outcome.out, test::full_output);
    EXPECT_EQ(outcome.err, "");
    EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
}

// Runs the program under valgrind once per parameter value, then judges its exit status, both
// output streams and memcheck's report.
class Memcheck : public testing::TestWithParam<bool> {};

TEST_P(Memcheck, CleanRun)
{
    const test::SoundOrSilence sound(GetParam());
    ASSERT_TRUE(sound.ready()) << sound.log();
    const auto [outcome, report] = run_under_memcheck(sound.client_environment());
    expect_clean_under_memcheck(outcome, report);
}

INSTANTIATE_TEST_SUITE_P(Valgrind, Memcheck, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param_info) {
                             // Names the false case Valgrind/Memcheck.CleanRun/NoDevice instead of
                             // ending it in an index.
                             return param_info.param ? "WithSound" : "NoDevice";
                         });

// The server stopped for good in the final tone or its drain: no sound
// library's code runs on into the process's teardown, where memcheck would
// see it read what was freed.
class MemcheckServerStoppedAtTheEnd : public testing::TestWithParam<std::chrono::milliseconds> {};

TEST_P(MemcheckServerStoppedAtTheEnd, CleanRun)
{
    test::SoundServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    test::StoppedAfterLastLine stop(server, GetParam());
    const auto [outcome, report] = run_under_memcheck(server.client_environment(), stop.launch({}));
    expect_clean_under_memcheck(outcome, report);
    EXPECT_GT(stop.stopped_after_s(), 0) << "the program had ended before the server was stopped";
}

INSTANTIATE_TEST_SUITE_P(Valgrind, MemcheckServerStoppedAtTheEnd, testing::Values(900ms, 1200ms),
                         [](const testing::TestParamInfo<std::chrono::milliseconds>& param_info) {
                             return std::to_string(param_info.param.count()) + "ms";
                         });

} // namespace
