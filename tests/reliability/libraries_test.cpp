// The sound libraries a run maps: libpulse always, alsa-lib only where ALSA's
// device is tried.
#include <atomic>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <ostream>
#include <poll.h>
#include <string>

#include "expectations.h"
#include "files.h"
#include "process.h"
#include "routes.h"
#include "sound_server.h"

namespace {

using namespace std::chrono_literals;

using test::wait_until;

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

} // namespace
