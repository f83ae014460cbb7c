/*
 * Runs private PulseAudio or PipeWire servers for the tests, with the configuration, sockets, logs
 * and recordings of each in a temporary directory. A SoundServer writes its configuration, starts
 * its daemons one after another and waits for each to be usable; clients then find it through the
 * variables of client_environment(). record_run() ties this together: neighbour first if one is
 * wanted, then the recorder, then the program, and at the end the samples are read back from
 * files. processes_ stays in start order, and the code that signals or stops a daemon relies on
 * that. A daemon that never becomes usable does not throw, so check ready() before use and print
 * log() when it is false.
 */
#include "sound_server.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tone_analysis.h"

namespace test {
namespace {

namespace fs = std::filesystem;

std::string make_temp_dir()
{
    // mkdtemp overwrites the six X's in place, so it needs this writable string, which afterwards
    // holds the real name. The directory is open to its owner alone; share_with_other_users()
    // widens that.
    std::string pattern = (fs::temp_directory_path() / "countdown-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

void write_file(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is written out before a
    // daemon that reads it is started.
    std::ofstream(path) << text;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// GoogleTest takes these as parts of test names, so they must be distinct and hold no spaces or
// punctuation.
std::string name_of(Server server)
{
    switch (server) {
    case Server::pulseaudio: return "PulseAudio";
    case Server::pipewire_pulse: return "PipeWireThroughPulse";
    case Server::pipewire_alsa: return "PipeWireThroughItsAlsaPlugin";
    case Server::pipewire_default: return "PipeWireAsPackaged";
    }
    return "?";
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Server.
void PrintTo(Server server, std::ostream* out)
{
    *out << name_of(server);
}

namespace {

// Where pipewire-alsa, once installed, makes it ALSA's default device.
constexpr const char* pipewire_alsa_default = "/usr/share/alsa/alsa.conf.d/99-pipewire-default.conf";

// ALSA's "default" through the pulse plugin to the server at `socket`.
std::string pulse_asoundrc(const std::string& socket)
{
    // The "!" makes ALSA replace its stock definition of "default" instead of merging into it.
    // alsa-lib reads this from .asoundrc in HOME, which client_environment() points at the private
    // directory.
    return "pcm.!default { type pulse server \"unix:" + socket +
           "\" }\n"
           "ctl.!default { type pulse server \"unix:" +
           socket + "\" }\n";
}

// A PulseAudio server, or pipewire-pulse, answers a client at `socket`.
bool pulse_answers(const std::string& socket)
{
    // The existence test comes first so that polling starts no pactl process before there is a
    // socket. The socket alone is not enough, since it does not show that the server answers.
    return fs::exists(socket) &&
           run("/usr/bin/pactl", {.arguments = {"--server=unix:" + socket, "info"}}).exit_status == 0;
}

// Asks until `ready` holds, the process ends, or time runs out.
template <typename Ready>
bool wait_for(Background& process, Ready ready)
{
    // The limit is looked at only between attempts, so a slow `ready` can overrun it: one that
    // takes 5 s may end the wait after about 25 s.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (process.running() && std::chrono::steady_clock::now() < give_up) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Means either that the process has ended or that time ran out; the caller cannot tell which,
    // but the process's log may.
    return false;
}

// A PipeWire command-line tool, which waits for ever on a server that does
// not answer, given a few seconds.
Outcome pipewire_tool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    // timeout's first argument is the limit in seconds, and the command follows. A tool that is
    // cut off usually leaves no matching output, which the polling callers take as "not yet" and
    // ask again.
    std::vector<std::string> timed = {"5"};
    timed.insert(timed.end(), arguments.begin(), arguments.end());
    return run("timeout", {.arguments = timed, .environment = environment});
}

// The PipeWire daemon: the sink, paced by its own timer like a sound card,
// and what clients and the session manager need; no D-Bus.
constexpr const char* pipewire_conf = R"(
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    support.dbus = false
    default.clock.rate = 48000
    # A desktop's graph runs at 1024 frames a cycle unless a stream asks for
    # less; the recorder's long latency must not stretch it further.
    default.clock.max-quantum = 1024
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    # Real-time scheduling for the graph, as desktops give it.
    { name = libpipewire-module-rt args = { nice.level = -11 rt.prio = 88 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-access }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
    { name = libpipewire-module-link-factory }
]
context.objects = [
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = paced
            media.class = Audio/Sink
            audio.rate = 48000
            audio.channels = 1
            audio.position = [ MONO ]
            node.driver = true
            object.linger = true
            priority.driver = 9000
            priority.session = 9000
            adapter.auto-port-config = { mode = dsp monitor = true position = preserve }
        }
    }
]
)";

// WirePlumber without hardware, D-Bus, portals or saved state.  0.4 reads
// the Lua overrides, 0.5 the SPA-JSON fragment; each ignores the other's.
constexpr const char* wireplumber_04_main = R"(
load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
load_script("intended-roles.lua")
)";
constexpr const char* wireplumber_04_access = R"(
default_access.properties["enable-flatpak-portal"] = false
)";
constexpr const char* wireplumber_05 = R"(
wireplumber.profiles = {
    main = {
        hardware.audio = disabled
        hardware.bluetooth = disabled
        hardware.video-capture = disabled
        support.dbus = disabled
        support.reserve-device = disabled
        monitor.alsa.reserve-device = disabled
        support.portal-permissionstore = disabled
        script.client.access-portal = disabled
        support.logind = disabled
        monitor.bluez.seat-monitoring = disabled
        hooks.device.profile.state = disabled
        hooks.device.routes.state = disabled
        hooks.default-nodes.state = disabled
        hooks.stream.state = disabled
    }
}
)";

} // namespace

// Three kinds are listed whatever is installed; the fourth joins only where the package's own
// configuration file exists, since that route writes no .asoundrc and depends on the system's
// setup.
std::vector<Server> available_servers()
{
    std::vector<Server> servers = {Server::pulseaudio, Server::pipewire_pulse, Server::pipewire_alsa};
    if (fs::exists(pipewire_alsa_default)) {
        servers.push_back(Server::pipewire_default);
    }
    return servers;
}

// Blocks until the server is usable or has failed. PipeWire has three waits of about 20 s each, so
// a failing start can take a minute. The object exists even then, so that its log can be read.
SoundServer::SoundServer(Server server) : kind_(server), dir_(make_temp_dir())
{
    fs::create_directories(dir_ + "/home");
    fs::create_directories(dir_ + "/run");
    if (kind_ == Server::pulseaudio) {
        start_pulseaudio();
    } else {
        start_pipewire();
    }
}

std::vector<std::string> SoundServer::server_environment() const
{
    // Every path a server might take from the user's session is turned into dir_. The bus address
    // names no real transport, so a daemon that tries D-Bus fails instead of joining the desktop's
    // bus.
    return environment_with({"HOME=" + dir_ + "/home", "XDG_RUNTIME_DIR=" + dir_ + "/run",
                             "PIPEWIRE_RUNTIME_DIR=" + dir_ + "/run", "PULSE_RUNTIME_PATH=" + dir_ + "/run/pulse",
                             "PULSE_STATE_PATH=" + dir_ + "/state", "XDG_STATE_HOME=" + dir_ + "/state",
                             "XDG_CONFIG_HOME=" + dir_ + "/config", "DBUS_SESSION_BUS_ADDRESS=disabled:"});
}

void SoundServer::start_pulseaudio()
{
    // pulse_server() and inject() spell out this same path, so all three must change together.
    const std::string socket = dir_ + "/run/native";
    // norewinds keeps the sink's blocks at 50 ms instead of 2 s, so the sink
    // is paced much like a sound card.
    write_file(dir_ + "/server.pa",
               "load-module module-native-protocol-unix socket=" + socket +
                   " auth-anonymous=1\n"
                   "load-module module-null-sink sink_name=paced rate=48000 channels=1 norewinds=1\n"
                   "set-default-sink paced\n");
    write_file(dir_ + "/home/.asoundrc", pulse_asoundrc(socket));

    // Staying in the foreground keeps pid() and running() about the server itself. -n with -F
    // loads server.pa alone, without the system's default script, and the idle time of -1 keeps
    // the server up while no client is connected.
    processes_.push_back(std::make_unique<Background>(
        std::vector<std::string>{"pulseaudio", "--daemonize=no", "--system=no", "--use-pid-file=no",
                                 "--exit-idle-time=-1", "--disallow-exit", "-n", "-F", dir_ + "/server.pa"},
        server_environment(), dir_ + "/server.out", dir_ + "/server.log"));

    // Ready when a client gets an answer.
    ready_ = wait_for(*processes_.back(), [&] { return pulse_answers(socket); });
}

// Also called by restart(), which has the files written again. An early return leaves ready_
// untouched and the daemons started so far in processes_, where the destructor finds them.
void SoundServer::start_pipewire()
{
    const std::string wireplumber = dir_ + "/config/wireplumber";
    fs::create_directories(wireplumber + "/main.lua.d");
    fs::create_directories(wireplumber + "/bluetooth.lua.d");
    fs::create_directories(wireplumber + "/wireplumber.conf.d");
    write_file(dir_ + "/pipewire.conf", pipewire_conf);
    // WirePlumber 0.4 runs the files of a directory in name order, and one here hides a system
    // file of the same name. So 51 sets the access property before 90 calls
    // default_access.enable().
    write_file(wireplumber + "/main.lua.d/90-enable-all.lua", wireplumber_04_main);
    write_file(wireplumber + "/main.lua.d/51-default-access-config.lua", wireplumber_04_access);
    write_file(wireplumber + "/bluetooth.lua.d/90-enable-all.lua", "-- no Bluetooth\n");
    write_file(wireplumber + "/wireplumber.conf.d/headless.conf", wireplumber_05);

    const std::string home = dir_ + "/home/.asoundrc";
    switch (kind_) {
    case Server::pipewire_pulse: write_file(home, pulse_asoundrc(dir_ + "/run/pulse/native")); break;
    case Server::pipewire_alsa: {
        // Debian 12's pipewire-alsa cannot be installed beside PulseAudio;
        // the tests may load its plugin from where it was unpacked.
        std::string plugin_type;
        // With the variable unset or its file absent, plugin_type stays empty and alsa-lib looks
        // for the plugin in its usual directory.
        if (const char* plugin = std::getenv("PIPEWIRE_ALSA_PLUGIN"); plugin != nullptr && fs::exists(plugin)) {
            plugin_type = "pcm_type.pipewire { lib \"" + std::string(plugin) + "\" }\n";
        }
        write_file(home, plugin_type + "pcm.!default { type pipewire }\nctl.!default { type hw card 29 }\n");
        break;
    }
    default: break; // as the packages set ALSA up
    }

    const std::vector<std::string> environment = server_environment();
    // `name` is also the stem of the log file and must be one that log() lists. The returned
    // reference stays valid as processes_ grows, because the vector holds pointers and only those
    // move.
    const auto start = [&](const std::string& name, const std::vector<std::string>& argv) -> Background& {
        processes_.push_back(std::make_unique<Background>(argv, environment, dir_ + "/" + name + ".out",
                                                          dir_ + "/" + name + ".log"));
        return *processes_.back();
    };
    // Both later daemons are clients of this one, so its socket must exist before they start.
    Background& daemon = start("pipewire", {"pipewire", "-c", dir_ + "/pipewire.conf"});
    if (!wait_for(daemon, [&] { return fs::exists(dir_ + "/run/pipewire-0"); })) {
        return;
    }
    // Ready once the session manager has made the sink the default.
    Background& session = start("wireplumber", {"wireplumber"});
    // The daemon creates the sink, but only the session manager records it as the default. Without
    // this wait a client could start before there was a default to play to.
    if (!wait_for(session, [&] {
            return pipewire_tool({"pw-metadata", "-n", "default", "0", "default.audio.sink"}, environment)
                       .out.find("paced") != std::string::npos;
        })) {
        return;
    }
    // pipewire-pulse, for the pulse route and for recording: it keeps what
    // it records in a buffer of its own, so a recorder that is slow to read
    // loses nothing.
    Background& pulse = start("pipewire-pulse", {"pipewire-pulse"});
    // The one place in this function that can set ready_. The ALSA routes need this daemon too,
    // because parec records through it whatever route the program plays by.
    ready_ = wait_for(pulse, [&] { return pulse_answers(dir_ + "/run/pulse/native"); });
}

SoundServer::~SoundServer()
{
    // The neighbour and the recorder are clients, so they go before the servers they are connected
    // to.
    neighbour_.reset();
    recorder_.reset();
    // The sink's server last, so that none of the others waits for it.
    while (!processes_.empty()) {
        processes_.pop_back();
    }
    // The directory goes last, once the processes that write into it have been dropped. The
    // overload with an error code does not report a failed removal by throwing, which in a
    // destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string SoundServer::log() const
{
    std::string text;
    // These are the names for both families of server; the existence test drops those that were
    // not started. The recorder's and the neighbour's logs are not included.
    for (const char* name : {"server", "pipewire", "wireplumber", "pipewire-pulse"}) {
        const std::string path = dir_ + "/" + name + ".log";
        if (fs::exists(path)) {
            text += "== " + std::string(name) + "\n" + read_file(path);
        }
    }
    return text;
}

// pipewire-pulse puts its socket under pulse/ in the runtime directory, while start_pulseaudio()
// chooses its own place.
std::string SoundServer::pulse_server() const
{
    return "unix:" + dir_ + (kind_ == Server::pulseaudio ? "/run/native" : "/run/pulse/native");
}

// HOME leads alsa-lib to the .asoundrc, PULSE_SERVER leads pactl and parec to the server, and the
// runtime directories lead PipeWire's plugin and tools to the daemon's socket.
std::vector<std::string> SoundServer::client_environment() const
{
    return environment_with({"HOME=" + dir_ + "/home", "PULSE_SERVER=" + pulse_server(),
                             "XDG_RUNTIME_DIR=" + dir_ + "/run", "PIPEWIRE_RUNTIME_DIR=" + dir_ + "/run"});
}

// Call this once the server is up: run/pulse exists only after pipewire-pulse has made it, and a
// directory that is absent is skipped. Others may list and enter the directories, but not write in
// them.
void SoundServer::share_with_other_users()
{
    const auto open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
    for (const std::string& dir : {dir_, dir_ + "/run", dir_ + "/run/pulse"}) {
        if (fs::exists(dir)) {
            fs::permissions(dir, open_to_all);
        }
    }
}

// Needs a complete start. If start_pipewire() returned early, the last process is not
// pipewire-pulse, and after a failed restart there may be a different set again.
Background& SoundServer::server_for_client() const
{
    // pipewire-pulse is started last; the ALSA plugin talks to the first.
    return kind_ == Server::pipewire_pulse ? *processes_.back() : *processes_.front();
}

void SoundServer::inject(Fault fault)
{
    switch (fault) {
    // A stopped server keeps its sockets open but answers nothing, so a client sees silence; a
    // killed one has its connections closed by the kernel, so a client sees an error.
    case Fault::server_stopped: kill(server_for_client().pid(), SIGSTOP); break;
    case Fault::server_killed: kill(server_for_client().pid(), SIGKILL); break;
    case Fault::sink_removed:
        // The address is the socket of start_pulseaudio(), so this fault belongs to the PulseAudio
        // kind.
        run("/usr/bin/pactl",
            {.arguments = {"--server=unix:" + dir_ + "/run/native", "unload-module", "module-null-sink"}});
        break;
    }
}

void SoundServer::stall(std::chrono::milliseconds how_long)
{
    // The first process is the one that runs the sink in every kind. That differs from
    // server_for_client(): by the pulse route, this freezes pipewire and leaves pipewire-pulse
    // running.
    const int sink_server = processes_.front()->pid();
    kill(sink_server, SIGSTOP);
    std::this_thread::sleep_for(how_long);
    kill(sink_server, SIGCONT);
}

bool SoundServer::restart(std::chrono::milliseconds down_for)
{
    // Noted before the recorder is dropped below, since afterwards nothing would tell whether to
    // start one again.
    const bool recording = recorder_ != nullptr;
    kill(server_for_client().pid(), SIGKILL);
    recorder_.reset();
    // By the pulse route only pipewire-pulse is replaced, so the graph, the sink and the session
    // manager live on. In the other kinds the killed process owned the sink, so everything that
    // hung on it goes too, last started first.
    if (kind_ == Server::pipewire_pulse) {
        processes_.pop_back();
    } else {
        while (!processes_.empty()) {
            processes_.pop_back();
        }
    }
    // The least time without a server; clients also wait through the start that follows.
    std::this_thread::sleep_for(down_for);
    // Needed because start_pipewire() can return early without setting it, which would leave the
    // old true in place.
    ready_ = false;
    if (kind_ == Server::pulseaudio) {
        start_pulseaudio();
    } else if (kind_ == Server::pipewire_pulse) {
        processes_.push_back(std::make_unique<Background>(std::vector<std::string>{"pipewire-pulse"},
                                                          server_environment(), dir_ + "/pipewire-pulse.out",
                                                          dir_ + "/pipewire-pulse.log"));
        ready_ = wait_for(*processes_.back(), [&] { return pulse_answers(dir_ + "/run/pulse/native"); });
    } else {
        start_pipewire();
    }
    if (ready_ && recording) {
        start_recording();
    }
    return ready_;
}

// For the PipeWire kinds alone. At 48000 frames a second, 256 frames make a cycle of about 5.3 ms,
// against about 21.3 ms for the configured 1024. The capture property makes the stream listen to
// what the sink plays, not to a microphone.
bool SoundServer::add_neighbour(unsigned frames)
{
    const std::vector<std::string> environment = server_environment();
    neighbour_ = std::make_unique<Background>(
        std::vector<std::string>{"pw-record", "--target", "paced", "-P", "{ stream.capture.sink = true }",
                                 "--latency", std::to_string(frames), "--rate", "48000", "--channels", "1",
                                 "--format", "s16", dir_ + "/neighbour.raw"},
        environment, dir_ + "/neighbour.out", dir_ + "/neighbour.log");
    // The graph runs at the shortest cycle that a linked client asks for.
    return wait_for(*neighbour_, [&] {
        // In pw-link's listing, "|->" stands before the input port that an output feeds. Until
        // that link exists, the neighbour's latency has no hold on the sink's cycle.
        return pipewire_tool({"pw-link", "--links"}, environment).out.find("|-> pw-record:input") !=
               std::string::npos;
    });
}

std::vector<std::int16_t> SoundServer::stop_neighbour()
{
    // The process is dropped before its file is read, so that the samples do not grow during the
    // reading.
    neighbour_.reset();
    return read_samples(dir_ + "/neighbour.raw");
}

void SoundServer::start_recording()
{
    const std::vector<std::string> environment = client_environment();
    // A long latency: a recorder is a client of the graph too, and one that
    // asks for a short latency loses samples of its own now and then.
    recorder_ = std::make_unique<Background>(
        std::vector<std::string>{"parec", "--device=paced.monitor", "--rate=48000", "--channels=1",
                                 "--format=s16le", "--latency-msec=100", "--raw"},
        environment, dir_ + "/recording.raw", dir_ + "/recorder.log");
    // Recording has begun once the server lists the recorder's stream.
    if (!wait_for(*recorder_, [&] {
            return !run("/usr/bin/pactl",
                        {.arguments = {"list", "short", "source-outputs"}, .environment = environment})
                        .out.empty();
        })) {
        // Unlike a server that fails to start, this throws, also out of restart() and
        // record_run().
        throw std::runtime_error("the recorder did not start");
    }
}

std::vector<std::int16_t> SoundServer::stop_recording()
{
    // Let the last tone's tail reach the recorder before it stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // As in stop_neighbour(), the writer goes first and the file is read after.
    recorder_.reset();
    return read_samples(dir_ + "/recording.raw");
}

SilentHome::SilentHome(const std::string& kind) : dir_(make_temp_dir())
{
    // Any kind but the first two gets a socket path at which nothing listens. "discard" differs
    // from both others: ALSA's null device opens and accepts the samples, while the other two are
    // there to make opening fail.
    const std::string device = kind == "no-card"   ? "type hw card 29"
                               : kind == "discard" ? "type null"
                                                   : "type pulse server \"unix:" + dir_ + "/nothing-here\"";
    write_file(dir_ + "/.asoundrc", "pcm.!default { " + device + " }\n");
}

SilentHome::~SilentHome()
{
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::vector<std::string> SilentHome::client_environment() const
{
    return environment_with({"HOME=" + dir_});
}

// Exactly one of the two pointers is set, and client_environment() relies on it. Without sound,
// `server` is not used.
SoundOrSilence::SoundOrSilence(bool with_sound, Server server)
{
    if (with_sound) {
        server_ = std::make_unique<SoundServer>(server);
    } else {
        silent_ = std::make_unique<SilentHome>("no-card");
    }
}

std::vector<std::string> SoundOrSilence::client_environment() const
{
    return server_ != nullptr ? server_->client_environment() : silent_->client_environment();
}

// `program` must not be empty: its first element is the path to run and the rest are arguments, so
// {"/bin/bash", "script"} runs bash with one argument. Without an `environment`, the program gets
// the server's client_environment().
RecordedRun record_run(SoundServer& server, unsigned neighbour_frames, const std::vector<std::string>& program,
                       const std::optional<std::vector<std::string>>& environment)
{
    RecordedRun result;
    // Zero frames means no neighbour. When one fails to start, the program is not run and the
    // outcome and samples stay as constructed, so check neighbour_ready before them.
    if (neighbour_frames != 0 && !server.add_neighbour(neighbour_frames)) {
        result.neighbour_ready = false;
        return result;
    }
    // The neighbour is already linked here, so the recording starts with the graph at the cycle
    // under test.
    server.start_recording();
    // A recorder's first samples come a little after it is listed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    result.outcome = test::run(program.front(), {.arguments = {program.begin() + 1, program.end()},
                                                 .environment = environment.value_or(server.client_environment())});
    // The neighbour records on through the recorder's closing wait, so it too has time to catch
    // the last tone's tail.
    result.recorded = server.stop_recording();
    if (neighbour_frames != 0) {
        result.by_neighbour = server.stop_neighbour();
    }
    return result;
}

} // namespace test
