// The real binary under valgrind's memcheck, with and without a sound device:
// no memory error and no leak, alsa-lib's and the sound server's client
// library included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "expectations.h"
#include "process.h"
#include "silent_home.h"

namespace {

// Runs the program under valgrind once per parameter value, then judges its exit status, both
// output streams and memcheck's report.
class Memcheck : public testing::TestWithParam<bool> {};

TEST_P(Memcheck, CleanRun)
{
    const test::SoundOrSilence sound(GetParam());
    ASSERT_TRUE(sound.ready()) << sound.log();
    const std::vector<std::string> environment = sound.client_environment();
    // The process id keeps test processes running at the same time from sharing a log.
    const std::string log =
        (std::filesystem::temp_directory_path() / ("countdown-memcheck-" + std::to_string(getpid()) + ".log"))
            .string();

    // Valgrind normally passes on the program's own exit status, so 99 makes memory errors show
    // there. Still-reachable blocks are not counted as errors. The log file keeps valgrind's
    // messages out of stderr, which must stay empty.
    const test::Outcome outcome =
        test::run("/usr/bin/valgrind",
                  {.arguments = {"--error-exitcode=99", "--leak-check=full",
                                 "--errors-for-leak-kinds=definite,indirect,possible",
                                 "--show-leak-kinds=definite,indirect,possible", "--log-file=" + log, PROGRAM_PATH},
                   .environment = environment});
    std::stringstream report;
    // Copied before the file is removed, so failed checks can still print it.
    report << std::ifstream(log).rdbuf();
    std::filesystem::remove(log);

    EXPECT_EQ(outcome.exit_status, 0) << report.str();
    EXPECT_EQ(outcome.out, test::full_output);
    EXPECT_EQ(outcome.err, "");
    // Also fails if no report was written.
    EXPECT_NE(report.str().find("ERROR SUMMARY: 0 errors"), std::string::npos) << report.str();
}

INSTANTIATE_TEST_SUITE_P(Valgrind, Memcheck, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param_info) {
                             // Names the false case Valgrind/Memcheck.CleanRun/NoDevice instead of
                             // ending it in an index.
                             return param_info.param ? "WithSound" : "NoDevice";
                         });

} // namespace
