// Beside a stock client in the same place: where PULSE_SERVER names a
// socket that is no sound server, or libpulse is broken, the tones go where
// aplay's go.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <ostream>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "expectations.h"
#include "fakes/not_a_server.h"
#include "process.h"
#include "recorded_run.h"
#include "relay.h"
#include "routes.h"
#include "schedule.h"
#include "sound_server.h"

namespace {

using namespace std::chrono_literals;

using test::FakeServer;
using test::NotAServer;
using test::pulse_server_at;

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

    const test::RecordedRun run = test::record_run(server, {PROGRAM_PATH}, {.environment = environment});
    test::expect_clean_run(run.outcome);

    // A stock client in the same place: ours plays wherever it does.  An
    // aplay that cannot open ALSA's default fails at once; one that played
    // its second and then failed says nothing against the route.
    const test::Outcome stock =
        test::run("/usr/bin/timeout",
                  {.arguments = {"5", "aplay", "-q", "-d", "1", "-f", "S16_LE", "-r", "48000", "/dev/zero"},
                   .environment = environment});
    std::cout << "aplay: exit status " << stock.exit_status << " in " << stock.seconds << " s\n";
    if (stock.exit_status != 0 && stock.seconds < 1.0) {
        GTEST_SKIP() << "aplay cannot play to ALSA's default here, so neither need the countdown: exit status "
                     << stock.exit_status << " in " << stock.seconds << " s: " << stock.err;
    }
    test::expect_whole_tones(run.tones());
    // Every tone played: a silent one would take 0.5 s off the run.  A
    // socket that never answers costs the first tone the opening's bound.
    EXPECT_GE(run.outcome.seconds, test::whole_run_s - 0.2);
    EXPECT_LT(run.outcome.seconds, test::whole_run_s + (c.socket == NotAServer::silent ? 1.3 : 0.3));
}

INSTANTIATE_TEST_SUITE_P(Reliability, NotASoundServer,
                         testing::Values(NoServerCase{"Refused", NotAServer::refused, false},
                                         NoServerCase{"Garbage", NotAServer::garbage, false},
                                         NoServerCase{"Silent", NotAServer::silent, false},
                                         NoServerCase{"LibraryLacksFunctions", NotAServer::refused, true}),
                         testing::PrintToStringParamName());

} // namespace
