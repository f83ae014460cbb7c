// The tests' own harness cannot hang or lie: a run ends at its deadline, a
// helper thread's failure reaches the test, a file that cannot be written or
// read says so, and a test binary killed in the middle of a recording, as
// CTest kills one at its timeout, leaves none of its sound servers or
// recorders running.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "alone.h"
#include "background.h"
#include "environment.h"
#include "expectations.h"
#include "files.h"
#include "process.h"
#include "routes.h"
#include "sound_server.h"
#include "wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* child_variable = "HARNESS_TEST_CHILD";
// Before the servers' folder in the copy's output, beside GoogleTest's own.
constexpr std::string_view marker = "servers in ";

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The processes whose command line or environment names `dir`: a server's
// configuration or runtime folder, or a client's.
std::vector<std::string> processes_naming(const std::string& dir)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid())) {
            continue;
        }
        std::string command = read_all(entry.path() / "cmdline");
        if (command.find(dir) != std::string::npos ||
            read_all(entry.path() / "environ").find(dir) != std::string::npos) {
            std::ranges::replace(command, '\0', ' ');
            found.push_back(pid.append(": ").append(command));
        }
    }
    return found;
}

// A copy of the test binary, its servers up and recording, is killed as
// CTest kills one at its timeout; the reaper ends what it started.
class KilledMidRecording : public testing::TestWithParam<test::Server> {};

TEST_P(KilledMidRecording, LeavesNoServerRunning)
{
    if (std::getenv(child_variable) != nullptr) {
        // The copy that is killed: its servers up and recording, it says
        // where they are and waits to be killed.
        test::SoundServer server(GetParam());
        ASSERT_TRUE(server.ready()) << server.log();
        server.start_recording();
        std::cout << marker << server.folder() << std::endl;
        std::this_thread::sleep_for(10min);
        FAIL() << "not killed";
    }
    char pattern[] = "/tmp/harness-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string out = std::string(pattern) + "/out";
    std::string dir;
    {
        const test::Background copy({"/proc/self/exe", test::this_test_alone()},
                                    test::environment_with({std::string(child_variable) + "=1"}), out,
                                    std::string(pattern) + "/err");
        const auto folder = [&] {
            const std::string text = read_all(out);
            const std::size_t at = text.find(marker);
            const std::size_t end = at == std::string::npos ? at : text.find('\n', at);
            return end == std::string::npos ? "" : text.substr(at + marker.size(), end - at - marker.size());
        };
        ASSERT_EQ(
            test::poll_until(30s, "the copy's word of its servers' folder", [&] { return !folder().empty(); }), "")
            << read_all(out) << read_all(std::string(pattern) + "/err");
        dir = folder();
        std::cout << "the servers, by their folder " << dir << ":\n"
                  << testing::PrintToString(processes_naming(dir)) << "\n";
        ASSERT_FALSE(processes_naming(dir).empty()) << "no server found by its folder " << dir;
        kill(copy.pid(), SIGKILL);
    }
    EXPECT_EQ(test::poll_until(10s, "its servers' end after the test binary was killed",
                               [&] { return processes_naming(dir).empty(); }),
              "")
        << "still running:\n"
        << testing::PrintToString(processes_naming(dir));
    // The killed copy could not remove its servers' folder.
    fs::remove_all(dir);
    fs::remove_all(pattern);
}

std::size_t open_descriptors()
{
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A program that outlives its deadline, or leaves a child holding its
// output when it exits, ends the run at the deadline with a throw that names
// it, and leaves no descriptor open.
TEST(Harness, RunEndsAtItsDeadlineAndSaysSo)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
    };
    for (const Case& c : {Case{"runs too long", {"-c", "sleep 30"}},
                          Case{"leaves a child holding its output", {"-c", "sleep 30 & exit 0"}}}) {
        const std::size_t before = open_descriptors();
        const auto start = std::chrono::steady_clock::now();
        try {
            test::run("/bin/sh", {.arguments = c.arguments, .deadline = 1s});
            ADD_FAILURE() << c.what << ": no throw";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("/bin/sh"), std::string::npos)
                << c.what << ": " << error.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.what;
        EXPECT_EQ(open_descriptors(), before) << c.what;
    }
}

// What a run's helper thread throws fails the test through run(), rather
// than ending the test binary.
TEST(Harness, HelperThreadsThrowReachesTheTest)
{
    EXPECT_THROW(
        test::run(
            "/bin/true",
            {.meanwhile = [](int, const std::atomic<bool>&) { throw std::runtime_error("the helper failed"); }}),
        std::runtime_error);
}

// A run cut short has no cadence: one padded with gaps of nothing would
// pass any bound on it.
TEST(Harness, ACadenceOfARunCutShortFails)
{
    test::Outcome cut_short;
    cut_short.line_seconds = {0.0, 1.5, 3.0, 4.5};
    double cadence = 0;
    EXPECT_NONFATAL_FAILURE(cadence = test::median_cadence(cut_short), "where lines 10..2 have 8");
    EXPECT_TRUE(std::isnan(cadence));
    test::Outcome whole;
    for (int line = 0; line < 11; ++line) {
        whole.line_seconds.push_back(line * 1.5);
    }
    EXPECT_DOUBLE_EQ(test::median_cadence(whole), 1.5);
}

TEST(Harness, FileFailuresNameTheFile)
{
    const std::string missing = "/nonexistent-folder/file";
    for (const auto& attempt : {std::function<void()>([&] { test::write_file(missing, "text"); }),
                                std::function<void()>([&] { static_cast<void>(test::read_file(missing)); })}) {
        try {
            attempt();
            ADD_FAILURE() << "no throw";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Harness, KilledMidRecording,
                         testing::Values(test::Server::pulseaudio, test::Server::pipewire_pulse),
                         testing::PrintToStringParamName());

} // namespace
