// A sound server that goes wrong mid-run, stopped, killed, lagging, turned
// to garbage or silent, changes nothing the program promises: the exact
// lines, the pauses, exit status 0 and a silent standard error, and no tone
// waits on it for more than a bound.
#include <array>
#include <atomic>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <iostream>
#include <iterator>
#include <ostream>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "expectations.h"
#include "fakes/not_a_server.h"
#include "process.h"
#include "recorded_run.h"
#include "relay.h"
#include "routes.h"
#include "schedule.h"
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

// Each server stopped and killed; PulseAudio's sink removed too, and the
// socket of each server that speaks its protocol.
std::vector<ServerFault> server_faults()
{
    std::vector<ServerFault> faults;
    for (const test::Server server : test::available_servers()) {
        faults.push_back({server, "ServerStopped", test::SoundServer::Fault::server_stopped});
        faults.push_back({server, "ServerKilled", test::SoundServer::Fault::server_killed});
        if (server == test::Server::pulseaudio) {
            faults.push_back({server, "SinkRemoved", test::SoundServer::Fault::sink_removed});
        }
        if (server != test::Server::pipewire_alsa) {
            faults.push_back({server, "SocketRemoved", test::SoundServer::Fault::socket_removed});
        }
    }
    return faults;
}

// After a fault mid-run: the tone that the fault hit waits for the server
// within its bound, its length and the grace; every other gap keeps the
// beat, its pause alone (the tone silent) or a tone and its pause (the tone
// played).  Waiting on a server that takes nothing costs no processor time
// (a device that spun would use seconds of it).
void expect_goes_on_without_hanging(const test::Outcome& outcome)
{
    test::expect_clean_run(outcome);
    const std::vector<double> gaps = test::line_gaps(outcome);
    ASSERT_EQ(gaps.size(), 10U);
    std::size_t off_beat = 0;
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        const double pause = 1.0;
        const double tone = i < 9 ? 0.5 : 0.0;
        EXPECT_GE(gaps[i], pause - test::read_jitter) << "after line " << 10 - i;
        EXPECT_LE(gaps[i], pause + tone + test::tone_grace_s + 0.1) << "after line " << 10 - i;
        if (std::abs(gaps[i] - pause) > 0.1 && std::abs(gaps[i] - (pause + tone)) > 0.1) {
            ++off_beat;
            EXPECT_LE(off_beat, 1U) << "after line " << 10 - i << ": " << gaps[i]
                                    << " s, a second gap off the beat of 1.0 or 1.5 s";
        }
    }
    // A run with every tone played takes 15.7 s, the tone that the fault hit
    // 1.0 s more at most, and the start and the exit 0.3 s: 17.0 s.
    EXPECT_LE(outcome.seconds, test::whole_run_s + test::tone_grace_s + 0.3);
    EXPECT_LE(outcome.seconds - outcome.line_seconds.back(), 1.2 + 1.2);
    EXPECT_LT(test::cpu_seconds(outcome.usage), 2.0);
}

class SoundServerFault : public testing::TestWithParam<ServerFault> {};

// The server goes wrong during the third tone.
TEST_P(SoundServerFault, CountdownGoesOnWithoutHanging)
{
    test::SoundServer server(GetParam().server);
    ASSERT_TRUE(server.ready()) << server.log();
    const auto start = std::chrono::steady_clock::now();
    const test::Outcome outcome =
        test::run(PROGRAM_PATH, {.environment = server.client_environment(),
                                 .meanwhile = [&](int /*pid*/, const std::atomic<bool>& ended) {
                                     if (wait_until(start + test::in_third_tone, ended)) {
                                         server.inject(GetParam().fault);
                                     }
                                 }});

    expect_goes_on_without_hanging(outcome);
}

INSTANTIATE_TEST_SUITE_P(Reliability, SoundServerFault, testing::ValuesIn(server_faults()),
                         testing::PrintToStringParamName());

using test::FakeServer;
using test::NotAServer;
using test::pulse_server_at;
using test::Relay;

// A server that turns to garbage in the third tone, on the connection the
// program holds and on any it makes afterwards.
TEST(Reliability, ServerTurnedToGarbageMidRun)
{
    test::SoundServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    Relay relay(server);
    const auto start = std::chrono::steady_clock::now();
    const test::RecordedRun run = test::record_run(
        server, {PROGRAM_PATH},
        {.environment = relay.environment, .meanwhile = [&](int /*pid*/, const std::atomic<bool>& ended) {
             if (wait_until(start + test::in_third_tone, ended)) {
                 relay.fake.turn_to_garbage();
             }
         }});
    expect_goes_on_without_hanging(run.outcome);
    // Through the relay until then.
    test::expect_first_tones_whole(run.tones(), 2);
}

// The server lost in the pause after line 9, and a new connection to it
// taken but never answered: the next tone goes to ALSA's default (here
// PipeWire, through its own plugin) after one opening's bound, and no
// tone but that one may be lost.  Waiting for a second opening lost two.
TEST(Reliability, ServerHungAfterItsLossCostsOneOpening)
{
    test::SoundServer server(test::Server::pipewire_alsa);
    ASSERT_TRUE(server.ready()) << server.log();
    Relay relay(server);
    std::vector<std::string> environment = relay.environment;
    // ALSA's route to PipeWire alone: PulseAudio's hook would lead ALSA's
    // default to the relay too.
    environment.push_back("ALSA_CONFIG_PATH=" + server.home() + "/.asoundrc");
    const test::RecordedRun run = test::record_run(
        server, {PROGRAM_PATH}, {.environment = environment, .meanwhile = [&](int, const std::atomic<bool>& ended) {
                                     // As the program starts, after the recorder's start.
                                     const auto start = std::chrono::steady_clock::now();
                                     if (wait_until(start + 2200ms, ended)) {
                                         relay.fake.turn_to_garbage(true);
                                     }
                                 }});
    test::expect_clean_run(run.outcome);
    const std::vector<double> gaps = test::line_gaps(run.outcome);
    ASSERT_EQ(gaps.size(), 10U);
    EXPECT_LE(gaps[2], 1.5 + 1.0 + 0.3) << "after line 8";
    const std::vector<test::Tone> tones = run.tones();
    ASSERT_GE(tones.size(), std::size(test::tone_ms) - 1) << test::describe(tones);
    test::expect_first_tones_whole(tones, 2);
    test::expect_last_tones_whole(tones, 7);
}

// A server that takes the connection and never answers, and no route for
// ALSA: the opening's bound is spent once, at the first tone, and every
// later tone keeps the silent beat.
TEST(Reliability, SilentServerAndNoAlsaCostOneOpening)
{
    const test::SilentHome home("no-card");
    const std::string socket = testing::TempDir() + "countdown-silent-" + std::to_string(getpid());
    const FakeServer fake(NotAServer::silent, socket);
    std::vector<std::string> environment = pulse_server_at(home.client_environment(), socket);
    environment.push_back("ALSA_CONFIG_PATH=" + home.home() + "/.asoundrc");

    const test::Outcome outcome = test::run(PROGRAM_PATH, {.environment = environment});
    test::expect_clean_run(outcome);
    const std::vector<double> gaps = test::line_gaps(outcome);
    ASSERT_EQ(gaps.size(), 10U);
    EXPECT_LE(gaps[0], 1.0 + 1.0 + 0.3) << "after line 10";
    for (std::size_t i = 1; i < gaps.size(); ++i) {
        EXPECT_GE(gaps[i], 1.0 - test::read_jitter) << "after line " << 10 - i;
        EXPECT_LE(gaps[i], 1.0 + 0.25) << "after line " << 10 - i;
    }
    EXPECT_LT(outcome.seconds, 10.0 + 1.3);
}

struct StopCase {
    test::Server server;
    std::chrono::milliseconds stopped_for;
    std::size_t whole_at_end; // the tones from the first after the server is continued
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << test::name_of(c.server) << "_" << c.stopped_for.count() << "ms";
}

class ServerStoppedAndContinued : public testing::TestWithParam<StopCase> {};

// Stopped in the tone after line 8, longer than a tone call waits for
// room: that tone is lost, and so is each while the server is stopped,
// within a bound once; once it is continued, the tones are whole again.
TEST_P(ServerStoppedAndContinued, TonesWholeOnceContinued)
{
    const StopCase& c = GetParam();
    test::SoundServer server(c.server);
    ASSERT_TRUE(server.ready()) << server.log();
    const test::RecordedRun run =
        test::record_run(server, {PROGRAM_PATH}, {.meanwhile = [&](int, const std::atomic<bool>& ended) {
                             // As the program starts, after the recorder's start.
                             const auto start = std::chrono::steady_clock::now();
                             if (wait_until(start + test::in_third_tone, ended)) {
                                 server.stop_for(c.stopped_for);
                             }
                         }});
    expect_goes_on_without_hanging(run.outcome);
    const std::vector<double> gaps = test::line_gaps(run.outcome);
    for (std::size_t i = 3; i < gaps.size(); ++i) {
        EXPECT_LE(gaps[i], (i < 9 ? 1.5 : 1.0) + 0.1) << "after line " << 10 - i;
    }
    test::expect_last_tones_whole(run.tones(), c.whole_at_end);
}

INSTANTIATE_TEST_SUITE_P(Reliability, ServerStoppedAndContinued,
                         testing::Values(StopCase{test::Server::pulseaudio, 1200ms, 7},
                                         StopCase{test::Server::pulseaudio, 2500ms, 6},
                                         StopCase{test::Server::pipewire_pulse, 2500ms, 6}),
                         testing::PrintToStringParamName());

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

} // namespace
