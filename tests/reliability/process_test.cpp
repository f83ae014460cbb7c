// What happens to the process itself changes nothing it promises: an
// interrupt ends it at once, and twenty copies at once, a closed standard
// output or a storm of signals leave the lines, pauses and tones whole.
#include <atomic>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "environment.h"
#include "expectations.h"
#include "process.h"
#include "recorded_run.h"
#include "schedule.h"
#include "silent_home.h"
#include "sound_server.h"
#include "stopped_after_last_line.h"

namespace {

using namespace std::chrono_literals;

using test::wait_until;

// An interrupt ends the program at once by the default action, in a tone or
// in a pause.
TEST(Reliability, InterruptEndsAtOnce)
{
    const test::SoundServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    for (const auto at : {1200ms, 2000ms}) { // in a pause; in a tone
        SCOPED_TRACE(std::to_string(at.count()) + " ms");
        const auto start = std::chrono::steady_clock::now();
        const test::Outcome outcome =
            test::run(PROGRAM_PATH, {.environment = server.client_environment(),
                                     .meanwhile = [&](int pid, const std::atomic<bool>& ended) {
                                         if (wait_until(start + at, ended)) {
                                             kill(pid, SIGINT);
                                         }
                                     }});
        EXPECT_EQ(outcome.signal, SIGINT);
        EXPECT_LT(outcome.seconds, std::chrono::duration<double>(at).count() + 0.3);
        EXPECT_EQ(outcome.err, "");
    }
}

// Twenty copies at once, with and without a sound device.
class Crowd : public testing::TestWithParam<bool> {};

TEST_P(Crowd, TwentyCopiesAllRunInFull)
{
    const test::SoundOrSilence sound(GetParam());
    ASSERT_TRUE(sound.ready()) << sound.log();
    const std::vector<std::string> environment = sound.client_environment();

    std::vector<std::future<test::Outcome>> runs;
    runs.reserve(20);
    for (int i = 0; i < 20; ++i) {
        runs.push_back(
            std::async(std::launch::async, [&] { return test::run(PROGRAM_PATH, {.environment = environment}); }));
    }
    for (auto& run : runs) {
        test::expect_clean_run(run.get());
    }
}

INSTANTIATE_TEST_SUITE_P(Reliability, Crowd, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param_info) {
                             return param_info.param ? "WithSound" : "NoDevice";
                         });

// With descriptor 1 closed at start, the sound layer's own descriptors take
// the lowest free numbers; the countdown's lines must not land in them.
TEST(Reliability, OutputClosedLeavesTheTonesWhole)
{
    test::SoundServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    const test::RecordedRun run = test::record_run(server, {PROGRAM_PATH}, {.output = test::Output::closed});

    EXPECT_EQ(run.outcome.exit_status, 0);
    EXPECT_EQ(run.outcome.err, "");
    test::expect_whole_tones(run.tones());
}

// LeakSanitizer's check at exit stops each thread with ptrace, whose SIGSTOP
// a SIGCONT that comes before the stop discards; the check then waits for
// that stop for ever, with every signal blocked.  A storm without its 3 ms
// rest hangs most sanitized runs so.  Here, where the storm goes on to the
// end, the sanitized program goes without that check (test::without_leak_check_at_exit).

// Window resizes, child and continue signals, many a second, neither shorten
// a pause nor cut a tone short.
TEST(Reliability, SignalStormChangesNothing)
{
    test::SoundServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    int sent = 0;
    const test::RecordedRun run =
        test::record_run(server, {PROGRAM_PATH},
                         {.environment = test::without_leak_check_at_exit(server.client_environment()),
                          .meanwhile = [&](int pid, const std::atomic<bool>& ended) {
                              while (!ended) {
                                  for (const int signal_number : {SIGWINCH, SIGCHLD, SIGCONT}) {
                                      kill(pid, signal_number);
                                      ++sent;
                                  }
                                  std::this_thread::sleep_for(3ms);
                              }
                          }});

    EXPECT_GT(sent, 3000);
    test::expect_clean_run(run.outcome);
    EXPECT_GE(run.outcome.seconds, test::whole_run_s);
    test::expect_tones_and_pauses_in_full(run.outcome);
    test::expect_whole_tones(run.tones());
}

// The server stopped for good in the final tone, or in its drain, as the
// program heads for its exit: the process ends all the same, its lines out
// and nothing on standard error, within the tone and a grace of its last
// line, and leaves nothing of a sound library running as it ends.
class ServerStoppedAtTheEnd : public testing::TestWithParam<std::chrono::milliseconds> {};

TEST_P(ServerStoppedAtTheEnd, EndsWithinTheGrace)
{
    test::SoundServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    test::StoppedAfterLastLine stop(server, GetParam());
    const test::Outcome outcome = test::run(PROGRAM_PATH, stop.launch(server.client_environment()));

    test::expect_clean_run(outcome);
    EXPECT_NEAR(stop.stopped_after_s(), std::chrono::duration<double>(GetParam()).count(), 0.05)
        << "not stopped where meant, or the program had ended";
    ASSERT_FALSE(outcome.line_seconds.empty());
    EXPECT_LT(outcome.seconds - outcome.line_seconds.back(),
              (test::tone_ms[test::tone_count - 1] / 1000) + test::tone_grace_s + 0.5);
}

INSTANTIATE_TEST_SUITE_P(Reliability, ServerStoppedAtTheEnd, testing::Values(900ms, 1000ms, 1100ms, 1200ms),
                         [](const testing::TestParamInfo<std::chrono::milliseconds>& param_info) {
                             return std::to_string(param_info.param.count()) + "ms";
                         });

} // namespace
