// The real binary, as a user runs it, with no sound device: each case takes
// the full ten seconds of pauses, so CTest runs the cases side by side.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "environment.h"
#include "expectations.h"
#include "files.h"
#include "process.h"
#include "schedule.h"
#include "silent_home.h"
#include "wait.h"

namespace {

struct Case {
    const char* name;
    test::Launch launch;
    const char* expected_out; // nullptr: standard output is not captured
};

const Case cases[] = {
    {"Plain", {}, test::full_output},
    {"Arguments", {.arguments = {"5", "--help", "-n", "3", ""}}, test::full_output},
    {"EmptyEnvironment", {.environment = std::vector<std::string>{}}, test::full_output},
    {"ForeignLocale",
     {.environment =
          std::vector<std::string>{"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8", "POSIXLY_CORRECT=1", "COLUMNS=1"}},
     test::full_output},
    {"InputText", {.input = test::Input::text, .input_text = "3\n2\n1\n\x03q\n"}, test::full_output},
    {"InputClosed", {.input = test::Input::closed}, test::full_output},
    {"OutputClosed", {.output = test::Output::closed}, nullptr},
    {"ReaderGoneAfterFirstLine", {.output = test::Output::pipe_closed_early}, "10\n"},
    {"OutputDeviceFull", {.output = test::Output::full_device}, nullptr},
    {"OutputNonBlockingAndFull", {.output = test::Output::nonblocking_full_pipe}, test::full_output},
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
    const test::Outcome outcome = test::run(PROGRAM_PATH, launch);

    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.err, "");
    if (c.expected_out != nullptr) {
        EXPECT_EQ(outcome.out, c.expected_out);
        // The line 10 is flushed before the first tone and pause.
        ASSERT_FALSE(outcome.line_seconds.empty());
        EXPECT_LT(outcome.line_seconds.front(), 0.5);
    }
    // Ten pauses of a second; silent tones make up no time.  The upper
    // bound is loose: only a real fault (an extra pause, a hang) breaks it.
    EXPECT_GE(outcome.seconds, 10.0);
    EXPECT_LT(outcome.seconds, 12.0);
}

INSTANTIATE_TEST_SUITE_P(Streams, EndToEnd, testing::ValuesIn(cases), testing::PrintToStringParamName());

// With nothing to play on, the run is the pauses alone, and alsa-lib's
// complaints do not reach standard error.
struct NoDeviceCase {
    const char* name;
    const char* home; // a SilentHome kind
    bool partial_library; // a libasound.so.2 that lacks alsa-lib's functions
};

void PrintTo(const NoDeviceCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoDevice : public testing::TestWithParam<NoDeviceCase> {};

TEST_P(NoDevice, OutputAndPausesUnchanged)
{
    const test::SilentHome home(GetParam().home);
    std::vector<std::string> environment = home.client_environment();
    if (GetParam().partial_library) {
        environment.emplace_back("LD_LIBRARY_PATH=" PARTIAL_LIBASOUND_DIR);
    }
    const test::Outcome outcome = test::run(PROGRAM_PATH, {.environment = environment});

    test::expect_clean_run(outcome);
    EXPECT_GE(outcome.seconds, 10.0);
    EXPECT_LT(outcome.seconds, 12.0);
    // The first tone finds out that there is no device; no later one tries
    // again at length, and none makes up for the missing sound.
    test::expect_silent_beat(outcome, 1.5);
}

// The partial library comes with a device that would otherwise take every
// tone for its full length, so a run that used alsa-lib after all shows.
INSTANTIATE_TEST_SUITE_P(NoSound, NoDevice,
                         testing::Values(NoDeviceCase{"NoCard", "no-card", false},
                                         NoDeviceCase{"NoServer", "no-server", false},
                                         NoDeviceCase{"LibraryLacksFunctions", "discard", true}),
                         testing::PrintToStringParamName());

// A device that takes the samples at once still gets each tone for its full
// length: a tone call that reports success never returns early.
TEST(NoSound, DiscardingDeviceKeepsTheTonesLength)
{
    const test::SilentHome home("discard");
    const test::Outcome outcome = test::run(PROGRAM_PATH, {.environment = home.client_environment()});

    test::expect_clean_run(outcome);
    EXPECT_GE(outcome.seconds, test::whole_run_s);
    EXPECT_LT(outcome.seconds, 17.0);
    test::expect_tones_and_pauses_in_full(outcome);
}

// A run through the stand-in device that plays as a server's stream, no card
// beside it, which writes what it reports to the file that `variable` names.
struct ReportedRun {
    test::Outcome outcome;
    std::string report;
};

ReportedRun run_reporting(const std::string& variable)
{
    const test::SilentHome home("no-card");
    const std::string dir = test::make_temp_dir();
    const std::string report = dir + "/report";
    std::vector<std::string> environment = home.client_environment();
    environment.emplace_back("LD_LIBRARY_PATH=" LATE_ROOM_LIBASOUND_DIR);
    environment.emplace_back(variable + "=" + report);
    ReportedRun run{.outcome = test::run(PROGRAM_PATH, {.environment = environment}),
                    .report = test::read_file(report)};
    std::filesystem::remove_all(dir);
    return run;
}

// Through a sound server a stream that starts takes twice the buffer, and
// has no room for a while; the room that then comes is taken as it comes,
// not a refill later, when the device would be nearly dry.
TEST(SoundServerLike, RoomThatComesLateIsTakenBeforeTheDeviceRunsDry)
{
    const ReportedRun run = run_reporting("LATE_ROOM_REPORT");
    const test::Outcome& outcome = run.outcome;
    std::istringstream least_held(run.report);

    test::expect_clean_run(outcome);
    test::expect_tones_and_pauses_in_full(outcome);
    int tone = 10;
    for (long long frames = 0; least_held >> frames; --tone) {
        // A period to spare: a wake that late is a busy machine's, not ours.
        EXPECT_GE(frames, 1024) << "tone " << tone << ": the device was down to " << frames << " frames";
    }
    EXPECT_EQ(tone, 0) << "tones drained";
}

// The first line comes half a period after the device's first opening, not
// at once, and well within its wait for it: through PipeWire the opening
// ends just after a cycle of its graph starts, and a tone written then
// waited nearly a whole cycle for the next.
TEST(SoundServerLike, FirstLineWaitsHalfAPeriodPastTheOpening)
{
    const ReportedRun run = run_reporting("LATE_ROOM_OPENED");
    const test::Outcome& outcome = run.outcome;
    const std::string& opened_ns = run.report;

    test::expect_clean_run(outcome);
    ASSERT_FALSE(outcome.line_seconds.empty());
    ASSERT_FALSE(opened_ns.empty()) << "the device was not opened";
    const std::chrono::duration<double> first_line =
        outcome.started.time_since_epoch() + std::chrono::duration<double>(outcome.line_seconds.front());
    // The first opening's, the first of the file's lines.
    const std::chrono::duration<double> opened = std::chrono::nanoseconds(std::stoll(opened_ns));
    // Half a period, 512 frames at 48 kHz, in whole milliseconds: 10 ms.
    EXPECT_GE((first_line - opened).count(), 0.010);
    EXPECT_LT((first_line - opened).count(), 0.050);
}

// A device whose closing never returns, or returns just after the exit's
// grace, at the end of a run that played on it: the process ends all the
// same, a grace after its last tone at most, and without tearing alsa-lib
// down under the close (the stand-in aborts where it returns into that).
struct ClosingCase {
    const char* name;
    const char* variable;
};

void PrintTo(const ClosingCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClosingDevice : public testing::TestWithParam<ClosingCase> {};

TEST_P(ClosingDevice, HoldsNoExitUp)
{
    const test::SilentHome home("no-card");
    // The worker is left behind in its close: under ThreadSanitizer, the
    // sanitizer's own second at exit is not the program's.
    std::vector<std::string> environment = test::without_pause_at_exit(home.client_environment());
    environment.emplace_back("LD_LIBRARY_PATH=" LATE_ROOM_LIBASOUND_DIR);
    environment.emplace_back(GetParam().variable);
    const test::Outcome outcome =
        test::run(PROGRAM_PATH, {.environment = environment, .deadline = std::chrono::seconds{40}});

    test::expect_clean_run(outcome);
    test::expect_tones_and_pauses_in_full(outcome);
    EXPECT_LT(outcome.seconds, test::whole_run_s + test::tone_grace_s + 0.5);
}

// The close starts as the last tone is drained, about when the exit does.
INSTANTIATE_TEST_SUITE_P(SoundServerLike, ClosingDevice,
                         testing::Values(ClosingCase{"NeverReturns", "FAKE_ALSA_CLOSE_HANGS=1"},
                                         ClosingCase{"ReturnsJustPastTheGrace", "FAKE_ALSA_CLOSE_MS=1050"}),
                         testing::PrintToStringParamName());

// A device whose third tone's write never returns, or returns only after
// that tone's bound with its server lost, no device opening after: that
// tone's call gives up at its bound, 1.5 s, and later tones are silent at
// once.  A stop of the process in that wait moves the bound on by the stop,
// less a step at most; within the tone's length, while the player sleeps
// without looking, also by the run before the stop, of which a step is
// counted.
struct StuckToneCase {
    const char* name;
    const char* variable;
    std::chrono::milliseconds stop_at{}; // after line 8
    std::chrono::milliseconds stop_for{};
};

void PrintTo(const StuckToneCase& c, std::ostream* os)
{
    *os << c.name;
}

class StuckTone : public testing::TestWithParam<StuckToneCase> {};

TEST_P(StuckTone, CostsItsBoundAndAStopNoMore)
{
    const StuckToneCase& c = GetParam();
    const test::SilentHome home("no-card");
    std::vector<std::string> environment = test::without_pause_at_exit(home.client_environment());
    environment.emplace_back("LD_LIBRARY_PATH=" LATE_ROOM_LIBASOUND_DIR);
    environment.emplace_back(c.variable);
    std::atomic<bool> line_8{false};
    std::chrono::steady_clock::time_point line_8_at{};
    const test::Outcome outcome =
        test::run(PROGRAM_PATH,
                  {.environment = environment,
                   .meanwhile =
                       [&](int pid, const std::atomic<bool>& ended) {
                           test::poll_until(std::chrono::seconds{20}, "line 8", [&] { return line_8 || ended; });
                           if (c.stop_for.count() > 0 && line_8 && test::wait_until(line_8_at + c.stop_at, ended)) {
                               kill(pid, SIGSTOP);
                               std::this_thread::sleep_for(c.stop_for);
                               kill(pid, SIGCONT);
                           }
                       },
                   .on_line =
                       [&](std::size_t lines) {
                           if (lines == 3) {
                               line_8_at = std::chrono::steady_clock::now();
                               line_8 = true;
                           }
                       },
                   .deadline = std::chrono::seconds{40}});

    test::expect_clean_run(outcome);
    const std::vector<double> gaps = test::line_gaps(outcome);
    ASSERT_EQ(gaps.size(), 10U);
    constexpr double tone_s = 0.5;
    constexpr double bound_s = tone_s + test::tone_grace_s;
    constexpr double pause_s = 1.0;
    constexpr double step_s = 0.05;
    const double stop_s = std::chrono::duration<double>(c.stop_for).count();
    const double stop_at_s = std::chrono::duration<double>(c.stop_at).count();
    // What of the run before the stop may go uncounted: within the tone's
    // length, all but a step; past it, a step.
    double uncounted_s = 0;
    if (stop_s > 0) {
        uncounted_s = stop_at_s < tone_s ? stop_at_s - step_s : step_s;
    }
    EXPECT_GE(gaps[2], bound_s + stop_s + pause_s - step_s - test::read_jitter) << "after line 8";
    EXPECT_LE(gaps[2], bound_s + stop_s + uncounted_s + pause_s + test::read_jitter) << "after line 8";
    for (std::size_t i = 3; i < gaps.size(); ++i) {
        EXPECT_LE(gaps[i], pause_s + 0.1) << "after line " << 10 - i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    SoundServerLike, StuckTone,
    testing::Values(StuckToneCase{"NotStopped", "FAKE_ALSA_TONE_NEVER_RETURNS=3"},
                    StuckToneCase{"StoppedInTheTonesLength", "FAKE_ALSA_TONE_NEVER_RETURNS=3",
                                  std::chrono::milliseconds{200}, std::chrono::milliseconds{300}},
                    StuckToneCase{"StoppedLateInItsBound", "FAKE_ALSA_TONE_NEVER_RETURNS=3",
                                  std::chrono::milliseconds{1200}, std::chrono::milliseconds{300}},
                    StuckToneCase{"LostAndOpenedNoMore", "FAKE_ALSA_TONE_LOST=3"}),
    testing::PrintToStringParamName());

// No memory on the worker, from each of its allocations on in turn, with a
// device whose every drain fails, so that each tone gives a device up and
// opens another: each run is whole, exits 0, and waits out no bound.
// The first run, which fails nothing, counts the worker's allocations, so
// that the runs after it try every one.
TEST(SoundServerLike, NoMemoryOnTheWorkerLeavesEveryRunWhole)
{
    const test::SilentHome home("no-card");
    const std::string dir = test::make_temp_dir();
    std::vector<std::string> environment = home.client_environment();
    environment.emplace_back("LD_LIBRARY_PATH=" LATE_ROOM_LIBASOUND_DIR);
    environment.emplace_back("FAKE_ALSA_DRAIN_FAILS=1");
    const auto run_failing_from = [&](long from) {
        std::vector<std::string> failing = environment;
        failing.push_back("FAILING_NEW_FROM=" + std::to_string(from));
        failing.push_back("FAILING_NEW_REPORT=" + dir + "/" + std::to_string(from));
        return test::run(FAILING_NEW_PROGRAM_PATH, {.environment = failing, .deadline = std::chrono::seconds{60}});
    };
    const test::Outcome unfailed = run_failing_from(-1);
    test::expect_clean_run(unfailed);
    long allocations = 0;
    std::istringstream(test::read_file(dir + "/-1")) >> allocations;
    EXPECT_GT(allocations, 10) << "too few allocations counted on the worker to try";

    // Side by side: each run sleeps through most of its time.
    const long last = std::max(allocations, 60L);
    std::vector<std::future<test::Outcome>> runs;
    for (long from = 0; from <= last; ++from) {
        runs.push_back(std::async(std::launch::async, run_failing_from, from));
    }
    for (long from = 0; from <= last; ++from) {
        const test::Outcome outcome = runs[static_cast<std::size_t>(from)].get();
        SCOPED_TRACE("failing from allocation " + std::to_string(from));
        test::expect_clean_run(outcome);
        // A silent tone costs no time: no call waits out its bound.
        EXPECT_LT(outcome.seconds, test::whole_run_s + 0.5);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
