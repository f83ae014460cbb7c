// The sound libraries a run maps: libpulse always, unless it lacks a
// function, alsa-lib only where ALSA's device is tried.
#include <atomic>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <ostream>
#include <poll.h>
#include <string>
#include <vector>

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

// What a clean run with `environment` maps in its second tone.
std::string maps_mid_run(const std::vector<std::string>& environment)
{
    std::string maps;
    const test::Outcome outcome = test::run(
        PROGRAM_PATH, {.environment = environment, .meanwhile = [&](int pid, const std::atomic<bool>& ended) {
                           if (wait_until(std::chrono::steady_clock::now() + 1700ms, ended)) {
                               maps = test::read_file("/proc/" + std::to_string(pid) + "/maps");
                           }
                       }});
    test::expect_clean_run(outcome);
    return maps;
}

bool mapped(const std::string& maps, const std::string& soname)
{
    return maps.find(soname) != std::string::npos;
}

class LibrariesMapped : public testing::TestWithParam<MappedCase> {};

// alsa-lib is loaded only when ALSA's device is tried: a run through a
// sound server that answers never maps it, one through ALSA's route does.
TEST_P(LibrariesMapped, AlsaLibOnlyWhereAlsaIsTried)
{
    const test::SoundServer server(GetParam().server);
    ASSERT_TRUE(server.ready()) << server.log();
    const std::string maps = maps_mid_run(server.client_environment());
    ASSERT_TRUE(mapped(maps, "libpulse.so.0")) << "libpulse is tried first:\n" << maps;
    EXPECT_EQ(mapped(maps, "libasound.so.2"), GetParam().alsa_lib) << maps;
}

INSTANTIATE_TEST_SUITE_P(Reliability, LibrariesMapped,
                         testing::Values(MappedCase{test::Server::pulseaudio, false},
                                         MappedCase{test::Server::pipewire_pulse, false},
                                         MappedCase{test::Server::pipewire_alsa, true}),
                         testing::PrintToStringParamName());

// A libpulse that lacks a function of the list is closed again once it is
// found out: the tones go through ALSA's device, and only alsa-lib stays.
TEST(Reliability, LibpulseThatLacksAFunctionIsClosedAgain)
{
    const test::SoundServer server(test::Server::pipewire_alsa);
    ASSERT_TRUE(server.ready()) << server.log();
    std::vector<std::string> environment = server.client_environment();
    environment.emplace_back("LD_LIBRARY_PATH=" PARTIAL_LIBPULSE_DIR);
    // ALSA's route to PipeWire alone: PulseAudio's ALSA plugins, linked to
    // libpulse, would map the partial one themselves.
    environment.push_back("ALSA_CONFIG_PATH=" + server.home() + "/.asoundrc");
    const std::string maps = maps_mid_run(environment);
    EXPECT_FALSE(mapped(maps, "libpulse.so.0")) << maps;
    EXPECT_TRUE(mapped(maps, "libasound.so.2")) << maps;
}

} // namespace
