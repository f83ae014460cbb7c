// A PulseAudio server outside a clean Debian root (of this machine's release,
// whose libraries the program is built against), its socket bound in,
// as containers given the host's socket and WSLg have it: ALSA has no route
// to it there, and the tones reach it all the same, by PULSE_SERVER or at
// the socket where a desktop session puts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <unistd.h>

#include "expectations.h"
#include "recorded_run.h"
#include "sound_server.h"

namespace {

namespace fs = std::filesystem;

struct Place {
    const char* name;
    const char* root;
    bool has_alsa_lib;
    bool by_variable; // PULSE_SERVER, or the socket in XDG_RUNTIME_DIR
};

const Place places[] = {
    {"LibpulseAndAlsaLibByVariable", ROOTS_PREFIX "-libpulse-alsa", true, true},
    {"LibpulseAloneAtTheSessionsSocket", ROOTS_PREFIX "-libpulse", false, false},
};

// So that test listings name the place rather than dump its bytes.
void PrintTo(const Place& place, std::ostream* out)
{
    *out << place.name;
}

// True where the root's libraries hold a file of this name.
bool root_has(const fs::path& root, const std::string& name)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(root / "usr/lib", error), end; it != end; it.increment(error)) {
        if (error) {
            break;
        }
        if (it->path().filename() == name) {
            return true;
        }
    }
    return false;
}

class ServerOutsideTheRoot : public testing::TestWithParam<Place> {};

TEST_P(ServerOutsideTheRoot, HearsTenWholeTones)
{
    const Place& place = GetParam();
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to enter the root";
    }
    if (!fs::exists(fs::path(place.root) / ".complete")) {
        GTEST_SKIP() << "no Debian root at " << place.root << " (its fixture makes it)";
    }
    // The root is as the test says: libpulse, alsa-lib only where named, and
    // no ALSA plugin that could lead to the server.
    ASSERT_TRUE(root_has(place.root, "libpulse.so.0"));
    ASSERT_EQ(root_has(place.root, "libasound.so.2"), place.has_alsa_lib);
    ASSERT_FALSE(root_has(place.root, "libasound_module_pcm_pulse.so"));

    test::SoundServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    const std::string socket = server.pulse_socket();
    const std::string where = place.by_variable ? "/run/host-pulse/native" : "/run/user/0/pulse/native";
    const std::string variable = place.by_variable ? "PULSE_SERVER=unix:" + where : "XDG_RUNTIME_DIR=/run/user/0";
    const test::RecordedRun run =
        test::record_run(server, {"bash", BESIDE_SERVER_SCRIPT, place.root, PROGRAM_PATH, socket, where, variable});

    test::expect_clean_run(run.outcome);
    test::expect_tones_and_pauses_in_full(run.outcome);
    EXPECT_LE(test::median_cadence(run.outcome), 1.540);
    test::expect_whole_tones(run.tones());
}

INSTANTIATE_TEST_SUITE_P(Roots, ServerOutsideTheRoot, testing::ValuesIn(places), testing::PrintToStringParamName());

} // namespace
