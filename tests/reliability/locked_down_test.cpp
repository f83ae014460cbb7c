// The program on a machine locked down as containers, service accounts and
// job schedulers lock it: no new thread, no writable home, tight limits, a
// device that takes nothing.  Each run still writes every line, says nothing
// on standard error, exits 0 and lasts as long as its tones allow; where the
// tones can play, the sink hears them whole.
#include <cstddef>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <pwd.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "environment.h"
#include "expectations.h"
#include "recorded_run.h"
#include "schedule.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace {

namespace fs = std::filesystem;

enum class Sound {
    heard, // the tones play in full
    silent, // no tone can play: the pauses alone
    either, // the sound library may or may not get what it needs
    stalled, // each tone call waits out its bound
};

enum class Home {
    server, // the server's, whose .asoundrc leads to it
    not_there, // nobody's /nonexistent, ALSA's configuration as installed
    a_file, // HOME names a file, ALSA's configuration as installed
};

struct LockedDown {
    const char* name;
    std::vector<std::string> wrapper; // the command that starts the program, before its path
    Sound sound;
    Home home = Home::server;
    bool as_nobody = false;
    bool in_task_limited_cgroup = false;
    bool device_takes_nothing = false;
};

void PrintTo(const LockedDown& c, std::ostream* out)
{
    *out << c.name;
}

// How long a run may take: nine tones of 500 ms and one of 1200 ms, each
// with a pause of 1 s but the last, and each bounded by its length and 1 s.
struct Length {
    double least;
    double most;
};

Length length_of(Sound sound)
{
    switch (sound) {
    case Sound::heard: return {test::whole_run_s, 17.0};
    case Sound::silent: return {10.0, 12.0};
    case Sound::either: return {10.0, 26.5};
    case Sound::stalled: return {10.0, 27.5};
    }
    return {0, 0};
}

const LockedDown cases[] = {
    {"NoThreadInATaskLimitedCgroup", {}, Sound::silent, Home::server, false, true},
    {"NoThreadAtTheUsersProcessLimit", {"prlimit", "--nproc=1"}, Sound::silent, Home::server, true},
    {"NoThreadInTwelveMiBOfAddressSpace", {"prlimit", "--as=12582912"}, Sound::silent},
    {"HomeNotThereAsNobody", {}, Sound::heard, Home::not_there, true},
    {"HomeIsAFile", {}, Sound::heard, Home::a_file},
    {"AddressSpaceOf40MiB", {"prlimit", "--as=41943040"}, Sound::either},
    {"AddressSpaceOf400MiB", {"prlimit", "--as=419430400"}, Sound::either},
    {"FourDescriptors", {"prlimit", "--nofile=4"}, Sound::either},
    {"EightDescriptors", {"prlimit", "--nofile=8"}, Sound::either},
    // Small enough that threads sized by RLIMIT_STACK die in the sound
    // library.  Not smaller: at 16 KiB any program, /bin/true too, may die
    // in the loader before main, the more often the larger its environment.
    {"StackOf32KiB", {"prlimit", "--stack=32768"}, Sound::heard},
    // A spinning writer would use its second of processor time in the first tone.
    {"DeviceTakesNothing", {"prlimit", "--cpu=1"}, Sound::stalled, Home::server, false, false, true},
};

// ALSA's "default" leads to PulseAudio, as Debian installs it, when a server runs.
bool alsa_default_is_pulse()
{
    return fs::exists("/etc/alsa/conf.d/99-pulse.conf") && fs::exists("/usr/share/alsa/pulse-alsa.conf");
}

// A folder that every user may read, holding a copy of the program: the
// build tree may be in a home that nobody cannot enter.
class SharedCopy {
public:
    SharedCopy() : dir_(fs::temp_directory_path() / ("countdown-shared-" + std::to_string(getpid())))
    {
        fs::create_directories(dir_);
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        fs::copy_file(PROGRAM_PATH, path(), fs::copy_options::overwrite_existing);
    }
    ~SharedCopy()
    {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    SharedCopy(const SharedCopy&) = delete;
    SharedCopy& operator=(const SharedCopy&) = delete;

    std::string path() const
    {
        return (dir_ / "countdown").string();
    }

private:
    fs::path dir_;
};

// A pids cgroup that holds one task, the program's first: v1's pids
// hierarchy or v2's, where this machine lets root make one.
class TaskLimitedCgroup {
public:
    TaskLimitedCgroup()
    {
        const std::string name = "countdown-test-" + std::to_string(getpid());
        for (const fs::path root : {"/sys/fs/cgroup/pids", "/sys/fs/cgroup"}) {
            if (!fs::exists(root / "cgroup.procs")) {
                continue;
            }
            if (root == "/sys/fs/cgroup") {
                std::ofstream(root / "cgroup.subtree_control") << "+pids";
            }
            std::error_code error;
            if (!fs::create_directory(root / name, error)) {
                continue;
            }
            std::ofstream(root / name / "pids.max") << "1";
            std::ifstream max(root / name / "pids.max");
            std::string limit;
            if (max >> limit && limit == "1") {
                dir_ = root / name;
                return;
            }
            fs::remove(root / name, error);
        }
    }
    ~TaskLimitedCgroup()
    {
        if (!dir_.empty()) {
            std::error_code ignored;
            fs::remove(dir_, ignored);
        }
    }
    TaskLimitedCgroup(const TaskLimitedCgroup&) = delete;
    TaskLimitedCgroup& operator=(const TaskLimitedCgroup&) = delete;

    bool made() const
    {
        return !dir_.empty();
    }
    // A shell that moves itself into the group, then becomes the program.
    std::vector<std::string> command(const std::string& program) const
    {
        return {"sh", "-c", R"(echo $$ > "$1/cgroup.procs" && exec "$0")", program, dir_.string()};
    }

private:
    fs::path dir_;
};

class LockedDownRun : public testing::TestWithParam<LockedDown> {};

TEST_P(LockedDownRun, KeepsEveryPromise)
{
    const LockedDown& c = GetParam();
    const bool root = geteuid() == 0;
    if ((c.as_nobody || c.in_task_limited_cgroup) && !root) {
        GTEST_SKIP() << "needs root, to run as nobody or to make a cgroup";
    }
    if (c.as_nobody && getpwnam("nobody") == nullptr) {
        GTEST_SKIP() << "no user nobody on this machine";
    }
    if (c.home != Home::server && !alsa_default_is_pulse()) {
        GTEST_SKIP() << "ALSA's default is not PulseAudio's here (Debian's pulseaudio package sets it)";
    }
    const TaskLimitedCgroup cgroup;
    if (c.in_task_limited_cgroup && !cgroup.made()) {
        GTEST_SKIP() << "no pids cgroup that root can make on this machine";
    }

    test::SoundServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    std::optional<SharedCopy> copy;
    std::string program = PROGRAM_PATH;
    if (c.as_nobody) {
        server.share_with_other_users();
        program = copy.emplace().path();
    }

    std::vector<std::string> environment = server.client_environment();
    const std::string home_file =
        (fs::temp_directory_path() / ("countdown-home-" + std::to_string(getpid()))).string();
    if (c.home == Home::a_file) {
        std::ofstream(home_file) << "not a folder\n";
    }
    if (c.home != Home::server) {
        // As a service account has it: a bare environment, no .asoundrc.
        environment = {"PATH=/usr/bin:/bin", "PULSE_SERVER=" + server.pulse_server(),
                       "HOME=" + (c.home == Home::a_file ? home_file : std::string("/nonexistent"))};
    }
    if (c.device_takes_nothing) {
        // ALSA's route, which the stand-in library stalls: no sound server
        // answers the program itself.
        environment = test::with_variables(std::move(environment), {"LD_LIBRARY_PATH=" STALLED_LIBASOUND_DIR,
                                                                    "PULSE_SERVER=unix:/nonexistent/pulse-native"});
    }

    std::vector<std::string> command;
    if (c.in_task_limited_cgroup) {
        command = cgroup.command(program);
    } else {
        command = c.wrapper;
        if (c.as_nobody) {
            command.insert(command.end(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
        }
        command.push_back(program);
    }

    const test::RecordedRun run = test::record_run(server, command, {.environment = environment});
    fs::remove(home_file);

    test::expect_clean_run(run.outcome);
    const Length length = length_of(c.sound);
    EXPECT_GE(run.outcome.seconds, length.least);
    EXPECT_LT(run.outcome.seconds, length.most);
    const std::vector<double> gaps = test::line_gaps(run.outcome);
    ASSERT_EQ(gaps.size(), 10U);
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        EXPECT_GE(gaps[i], 1.0 - test::read_jitter) << "after line " << 10 - i;
    }
    const std::vector<test::Tone> tones = run.tones();
    if (c.sound == Sound::heard) {
        test::expect_whole_tones(tones);
    } else if (c.sound != Sound::either) {
        EXPECT_TRUE(tones.empty()) << test::describe(tones);
    }
}

INSTANTIATE_TEST_SUITE_P(Reliability, LockedDownRun, testing::ValuesIn(cases), testing::PrintToStringParamName());

} // namespace
