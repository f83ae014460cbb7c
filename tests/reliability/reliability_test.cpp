// Faults around the program change nothing it promises: the exact lines, the
// pauses, exit status 0 and a silent standard error.
#include <array>
#include <atomic>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <future>
#include <iostream>
#include <iterator>
#include <ostream>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "environment.h"
#include "expectations.h"
#include "fakes/not_a_server.h"
#include "files.h"
#include "process.h"
#include "recorded_run.h"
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

// After a fault mid-run: each tone call gives up within about a second of
// its tone's end, the countdown goes on without sound, and waiting on a
// server that takes nothing costs no processor time (a device that spun
// would use seconds of it).
void expect_goes_on_without_hanging(const test::Outcome& outcome)
{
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

// The environment with PULSE_SERVER at `socket`.
std::vector<std::string> pulse_server_at(std::vector<std::string> environment, const std::string& socket)
{
    return test::with_variables(std::move(environment), {"PULSE_SERVER=unix:" + socket});
}

// A relay to `server`'s PulseAudio socket, at a socket of its own, and the
// environment of a client that goes through it.
struct Relay {
    explicit Relay(const test::SoundServer& server)
        : socket(testing::TempDir() + "countdown-relay-" + std::to_string(getpid())),
          fake(NotAServer::relay, socket, server.pulse_socket()),
          environment(pulse_server_at(server.client_environment(), socket))
    {
        // The relay passes bytes, not the descriptors of shared memory.
        test::write_file(client_conf(), "enable-shm = no\nenable-memfd = no\n");
        environment.push_back("PULSE_CLIENTCONFIG=" + client_conf());
    }
    ~Relay()
    {
        std::filesystem::remove(client_conf());
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    std::string client_conf() const
    {
        return socket + ".conf";
    }

    std::string socket;
    FakeServer fake;
    std::vector<std::string> environment;
};

// Where PULSE_SERVER names a socket that no sound server answers on, or
// libpulse is broken, the tones go to ALSA's default: here PipeWire,
// through its own plugin.
struct NoServerCase {
    const char* name;
    NotAServer socket;
    bool partial_library; // a libpulse.so.0 that lacks libpulse's functions
};

void PrintTo(const NoServerCase& c, std::ostream* os)
{
    *os << c.name;
}

class NotASoundServer : public testing::TestWithParam<NoServerCase> {};

TEST_P(NotASoundServer, TonesGoToAlsasDefault)
{
    const NoServerCase& c = GetParam();
    test::SoundServer server(test::Server::pipewire_alsa);
    ASSERT_TRUE(server.ready()) << server.log();
    const std::string socket = testing::TempDir() + "countdown-not-a-server-" + std::to_string(getpid());
    const FakeServer fake(c.socket, socket);
    std::vector<std::string> environment = pulse_server_at(server.client_environment(), socket);
    if (c.partial_library) {
        environment.emplace_back("LD_LIBRARY_PATH=" PARTIAL_LIBPULSE_DIR);
    }
    // ALSA's configuration is the route to PipeWire alone, as where
    // PulseAudio's ALSA plugins are not installed: their hook would take the
    // fake for a server and lead ALSA's default to it, and, linked to the
    // partial libpulse, end the process.
    environment.push_back("ALSA_CONFIG_PATH=" + server.home() + "/.asoundrc");

    // A stock client in the same place: ours plays wherever it does.
    const test::Outcome stock =
        test::run("/usr/bin/timeout",
                  {.arguments = {"5", "aplay", "-q", "-d", "1", "-f", "S16_LE", "-r", "48000", "/dev/zero"},
                   .environment = environment});
    std::cout << "aplay: exit status " << stock.exit_status << " in " << stock.seconds << " s\n";

    const test::RecordedRun run = test::record_run(server, {PROGRAM_PATH}, {.environment = environment});
    test::expect_clean_run(run.outcome);
    if (stock.exit_status == 0) {
        test::expect_whole_tones(run.tones());
    }
    // One that never answers costs the first tone the opening's bound.
    EXPECT_LT(run.outcome.seconds, test::whole_run_s + (c.socket == NotAServer::silent ? 1.3 : 0.3));
}

INSTANTIATE_TEST_SUITE_P(Reliability, NotASoundServer,
                         testing::Values(NoServerCase{"Refused", NotAServer::refused, false},
                                         NoServerCase{"Garbage", NotAServer::garbage, false},
                                         NoServerCase{"Silent", NotAServer::silent, false},
                                         NoServerCase{"LibraryLacksFunctions", NotAServer::refused, true}),
                         testing::PrintToStringParamName());

struct MappedCase {
    test::Server server;
    bool alsa_lib; // whether alsa-lib is mapped mid-run
};

void PrintTo(const MappedCase& c, std::ostream* out)
{
    test::PrintTo(c.server, out);
}

class LibrariesMapped : public testing::TestWithParam<MappedCase> {};

// alsa-lib is loaded only when ALSA's device is tried: a run through a
// sound server that answers never maps it, one through ALSA's route does.
TEST_P(LibrariesMapped, AlsaLibOnlyWhereAlsaIsTried)
{
    const test::SoundServer server(GetParam().server);
    ASSERT_TRUE(server.ready()) << server.log();
    std::string maps;
    const test::Outcome outcome =
        test::run(PROGRAM_PATH, {.environment = server.client_environment(),
                                 .meanwhile = [&](int pid, const std::atomic<bool>& ended) {
                                     // In the second tone.
                                     if (wait_until(std::chrono::steady_clock::now() + 1700ms, ended)) {
                                         maps = test::read_file("/proc/" + std::to_string(pid) + "/maps");
                                     }
                                 }});
    test::expect_clean_run(outcome);
    ASSERT_NE(maps.find("libpulse.so.0"), std::string::npos) << "libpulse is tried first:\n" << maps;
    EXPECT_EQ(maps.find("libasound.so.2") != std::string::npos, GetParam().alsa_lib) << maps;
}

INSTANTIATE_TEST_SUITE_P(Reliability, LibrariesMapped,
                         testing::Values(MappedCase{test::Server::pulseaudio, false},
                                         MappedCase{test::Server::pipewire_pulse, false},
                                         MappedCase{test::Server::pipewire_alsa, true}),
                         testing::PrintToStringParamName());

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
    EXPECT_GE(run.outcome.seconds, test::whole_run_s);
    test::expect_tones_and_pauses_in_full(run.outcome);
    test::expect_whole_tones(run.tones());
}

} // namespace
