// Faults around the program change nothing it promises: the exact lines, the
// pauses, exit status 0 and a silent standard error.
#include <atomic>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <future>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "expectations.h"
#include "process.h"
#include "recorded_run.h"
#include "routes.h"
#include "silent_home.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace {

using namespace std::chrono_literals;

using test::wait_until;

struct ServerFault {
    test::Server server;
    std::string name;
    test::SoundServer::Fault fault;
};

std::string name_of(const ServerFault& fault)
{
    return test::name_of(fault.server) + "_" + fault.name;
}

// So that test listings name the fault rather than dump its bytes.
void PrintTo(const ServerFault& fault, std::ostream* out)
{
    *out << name_of(fault);
}

// Each server stopped and killed; PulseAudio's sink removed too.
std::vector<ServerFault> server_faults()
{
    std::vector<ServerFault> faults;
    for (const test::Server server : test::available_servers()) {
        faults.push_back({server, "ServerStopped", test::SoundServer::Fault::server_stopped});
        faults.push_back({server, "ServerKilled", test::SoundServer::Fault::server_killed});
        if (server == test::Server::pulseaudio) {
            faults.push_back({server, "SinkRemoved", test::SoundServer::Fault::sink_removed});
        }
    }
    return faults;
}

class SoundServerFault : public testing::TestWithParam<ServerFault> {};

// The server goes wrong during the third tone: that tone call gives up within
// about a second of its end, and the countdown goes on without sound.
TEST_P(SoundServerFault, CountdownGoesOnWithoutHanging)
{
    test::SoundServer server(GetParam().server);
    ASSERT_TRUE(server.ready()) << server.log();
    const auto start = std::chrono::steady_clock::now();
    const test::Outcome outcome =
        test::run(PROGRAM_PATH, {.environment = server.client_environment(),
                                 .meanwhile = [&](int /*pid*/, const std::atomic<bool>& ended) {
                                     if (wait_until(start + 3200ms, ended)) {
                                         server.inject(GetParam().fault);
                                     }
                                 }});

    test::expect_clean_run(outcome);
    const std::vector<double> gaps = test::line_gaps(outcome);
    ASSERT_EQ(gaps.size(), 10U);
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        const double pause = 1.0;
        const double tone = i < 9 ? 0.5 : 0.0;
        EXPECT_GE(gaps[i], pause - test::read_jitter) << "after line " << 10 - i;
        EXPECT_LE(gaps[i], pause + tone + 1.2) << "after line " << 10 - i;
    }
    EXPECT_LE(outcome.seconds - outcome.line_seconds.back(), 1.2 + 1.2);
}

INSTANTIATE_TEST_SUITE_P(Reliability, SoundServerFault, testing::ValuesIn(server_faults()),
                         [](const testing::TestParamInfo<ServerFault>& param_info) {
                             return name_of(param_info.param);
                         });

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

// A server that keeps falling behind, as on a busy machine, still gets each
// tone whole: the end of a tone is not cut off because the program reckoned
// it played.
//
// Only PulseAudio: a PipeWire daemon that is held up loses the time itself,
// as its sink keeps to its clock, and so does a recorder in the same graph.
TEST(Reliability, LaggingServerLeavesTheTonesWhole)
{
    test::SoundServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    const test::RecordedRun run =
        test::record_run(server, {PROGRAM_PATH}, {.meanwhile = [&](int, const std::atomic<bool>& ended) {
                             while (!ended) {
                                 std::this_thread::sleep_for(50ms);
                                 server.stall(50ms);
                             }
                         }});
    // A stalled server leaves gaps within a tone, which are not what this test
    // is after: it looks for sound lost, and for a tone's end cut off.
    const std::vector<test::Tone> tones = run.tones(200);

    test::expect_clean_run(run.outcome);
    ASSERT_EQ(tones.size(), std::size(test::tone_ms));
    for (std::size_t i = 0; i < tones.size(); ++i) {
        SCOPED_TRACE("tone " + std::to_string(i + 1));
        EXPECT_GE(tones[i].duration_ms - tones[i].gap_ms, test::tone_ms[i] - 3);
        EXPECT_LT(tones[i].edge_peak, tones[i].peak / 2) << "no fade at an end";
    }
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
    EXPECT_GE(run.outcome.seconds, 15.7);
    test::expect_tones_and_pauses_in_full(run.outcome);
    test::expect_whole_tones(run.tones());
}

} // namespace
