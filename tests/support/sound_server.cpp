#include "sound_server.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "process.h"
#include "tone_analysis.h"

namespace test {
namespace {

namespace fs = std::filesystem;

std::string make_temp_dir()
{
    std::string pattern = (fs::temp_directory_path() / "countdown-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string read_file(const std::string& path)
{
    const std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A configuration file of the tests' with each placeholder filled in.
std::string filled_in(std::string text, const std::vector<std::pair<std::string_view, std::string>>& values)
{
    for (const auto& [placeholder, value] : values) {
        for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
            text.replace(at, placeholder.size(), value);
            at += value.size();
        }
    }
    return text;
}

} // namespace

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
    return "pcm.!default { type pulse server \"unix:" + socket +
           "\" }\n"
           "ctl.!default { type pulse server \"unix:" +
           socket + "\" }\n";
}

// A PulseAudio server, or pipewire-pulse, answers a client at `socket`.
bool pulse_answers(const std::string& socket)
{
    // A server that was stopped holds pactl up: a few seconds at most.
    return fs::exists(socket) &&
           run("timeout", {.arguments = {"5", "/usr/bin/pactl", "--server=unix:" + socket, "info"}}).exit_status ==
               0;
}

// Asks until `ready` holds, the process ends, or time runs out.
template <typename Ready>
bool wait_for(Background& process, Ready ready)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (process.running() && std::chrono::steady_clock::now() < give_up) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A PipeWire command-line tool, which waits for ever on a server that does
// not answer, given a few seconds.
Outcome pipewire_tool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    std::vector<std::string> timed = {"5"};
    timed.insert(timed.end(), arguments.begin(), arguments.end());
    return run("timeout", {.arguments = timed, .environment = environment});
}

// The servers' configurations, beside this file.
std::string data_file(const std::string& name)
{
    return std::string(COUNTDOWN_TEST_DATA_DIR) + "/" + name;
}

} // namespace

std::vector<Server> available_servers()
{
    std::vector<Server> servers = {Server::pulseaudio, Server::pipewire_pulse, Server::pipewire_alsa};
    if (fs::exists(pipewire_alsa_default)) {
        servers.push_back(Server::pipewire_default);
    }
    return servers;
}

SoundServer::SoundServer(Server server, unsigned sink_latency_ms)
    : kind_(server), sink_latency_ms_(sink_latency_ms), dir_(make_temp_dir())
{
    fs::create_directories(dir_ + "/home");
    fs::create_directories(dir_ + "/run");
    if (kind_ == Server::pulseaudio) {
        start_pulseaudio();
    } else if (sink_latency_ms_ == 0 || start_far_pulseaudio()) {
        start_pipewire();
    }
}

std::vector<std::string> SoundServer::server_environment(const std::string& pulse_runtime) const
{
    return environment_with({"HOME=" + dir_ + "/home", "XDG_RUNTIME_DIR=" + dir_ + "/run",
                             "PIPEWIRE_RUNTIME_DIR=" + dir_ + "/run",
                             "PULSE_RUNTIME_PATH=" + (pulse_runtime.empty() ? dir_ + "/run/pulse" : pulse_runtime),
                             "PULSE_STATE_PATH=" + dir_ + "/state", "XDG_STATE_HOME=" + dir_ + "/state",
                             "XDG_CONFIG_HOME=" + dir_ + "/config", "DBUS_SESSION_BUS_ADDRESS=disabled:"});
}

namespace {

// The tests' PulseAudio script, for a server at `socket`.
std::string pulseaudio_script(const std::string& socket)
{
    return filled_in(read_file(data_file("pulseaudio.pa")), {{"@SOCKET@", socket}});
}

std::vector<std::string> pulseaudio_command(const std::string& script_path)
{
    return {"pulseaudio",
            "--daemonize=no",
            "--system=no",
            "--use-pid-file=no",
            "--exit-idle-time=-1",
            "--disallow-exit",
            "-n",
            "-F",
            script_path};
}

} // namespace

void SoundServer::start_pulseaudio()
{
    if (sink_latency_ms_ != 0) {
        // Its tunnel sinks play late, but report no more latency than a
        // local sink does.
        slow_sink_missing_ = "PulseAudio has no sink here that reports a latency of its own";
        return;
    }
    const std::string socket = dir_ + "/run/native";
    write_file(dir_ + "/server.pa", pulseaudio_script(socket));
    write_file(dir_ + "/home/.asoundrc", pulse_asoundrc(socket));

    graph_ = std::make_unique<Background>(pulseaudio_command(dir_ + "/server.pa"), server_environment(),
                                          dir_ + "/server.out", dir_ + "/server.log");

    // Ready when a client gets an answer.
    ready_ = wait_for(*graph_, [&] { return pulse_answers(socket); });
}

// The server behind a slow sink, whose paced sink is the one recorded.
bool SoundServer::start_far_pulseaudio()
{
    const std::string far = dir_ + "/far";
    fs::create_directories(far);
    write_file(far + "/server.pa", pulseaudio_script(far + "/native"));
    far_ = std::make_unique<Background>(pulseaudio_command(far + "/server.pa"), server_environment(far + "/run"),
                                        dir_ + "/far.out", dir_ + "/far.log");
    return wait_for(*far_, [&] { return pulse_answers(far + "/native"); });
}

// A sink of PipeWire's that sends on to the far server, with its latency.
void SoundServer::start_tunnel()
{
    write_file(dir_ + "/tunnel.conf",
               filled_in(read_file(data_file("tunnel.conf")),
                         {{"@FAR@", monitor_server()}, {"@LATENCY@", std::to_string(sink_latency_ms_)}}));
    tunnel_ = std::make_unique<Background>(std::vector<std::string>{"pipewire", "-c", dir_ + "/tunnel.conf"},
                                           server_environment(), dir_ + "/tunnel.out", dir_ + "/tunnel.log");
}

void SoundServer::start_pipewire()
{
    fs::create_directories(dir_ + "/config");
    // Started again by restart(): the files are there already.
    fs::copy(data_file("wireplumber"), dir_ + "/config/wireplumber",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(data_file("pipewire.conf"), dir_ + "/pipewire.conf", fs::copy_options::overwrite_existing);

    const std::string home = dir_ + "/home/.asoundrc";
    switch (kind_) {
    case Server::pipewire_pulse: write_file(home, pulse_asoundrc(dir_ + "/run/pulse/native")); break;
    case Server::pipewire_alsa: {
        // Debian 12's pipewire-alsa cannot be installed beside PulseAudio:
        // scripts/setup unpacks its plugin into the build tree.  Where it is
        // installed (a Debian 13 root), ALSA finds its own.
        std::string plugin_type;
        if (fs::exists(COUNTDOWN_PIPEWIRE_ALSA_PLUGIN)) {
            plugin_type = "pcm_type.pipewire { lib \"" COUNTDOWN_PIPEWIRE_ALSA_PLUGIN "\" }\n";
        }
        write_file(home, plugin_type + "pcm.!default { type pipewire }\nctl.!default { type hw card 29 }\n");
        break;
    }
    default: break; // as the packages set ALSA up
    }

    const std::vector<std::string> environment = server_environment();
    const auto start = [&](const std::string& name, const std::vector<std::string>& argv) {
        return std::make_unique<Background>(argv, environment, dir_ + "/" + name + ".out",
                                            dir_ + "/" + name + ".log");
    };
    graph_ = start("pipewire", {"pipewire", "-c", dir_ + "/pipewire.conf"});
    if (!wait_for(*graph_, [&] { return fs::exists(dir_ + "/run/pipewire-0"); })) {
        return;
    }
    // Ready once the session manager has made the sink the default.
    session_ = start("wireplumber", {"wireplumber"});
    const auto default_sink_is = [&](const std::string& name) {
        return wait_for(*session_, [&] {
            return pipewire_tool({"pw-metadata", "-n", "default", "0", "default.audio.sink"}, environment)
                       .out.find("\"" + name + "\"") != std::string::npos;
        });
    };
    if (!default_sink_is("paced")) {
        return;
    }
    // Started once the session manager runs: a tunnel that runs before it
    // stalls every client's stream.
    if (sink_latency_ms_ != 0) {
        start_tunnel();
        if (!default_sink_is("slow")) {
            return;
        }
    }
    start_pipewire_pulse();
}

// pipewire-pulse, for the pulse route and for recording: it keeps what it
// records in a buffer of its own, so a recorder that is slow to read loses
// nothing.
void SoundServer::start_pipewire_pulse()
{
    pulse_ = std::make_unique<Background>(std::vector<std::string>{"pipewire-pulse"}, server_environment(),
                                          dir_ + "/pipewire-pulse.out", dir_ + "/pipewire-pulse.log");
    ready_ = wait_for(*pulse_, [&] { return pulse_answers(dir_ + "/run/pulse/native"); });
}

void SoundServer::stop_graph()
{
    // Its clients first, so that none of them waits for it.
    pulse_.reset();
    tunnel_.reset();
    session_.reset();
    graph_.reset();
}

SoundServer::~SoundServer()
{
    neighbour_.reset();
    recorder_.reset();
    stop_graph();
    far_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string SoundServer::log() const
{
    std::string text = slow_sink_missing_;
    for (const char* name : {"far", "server", "pipewire", "tunnel", "wireplumber", "pipewire-pulse"}) {
        const std::string path = dir_ + "/" + name + ".log";
        if (fs::exists(path)) {
            text += "== " + std::string(name) + "\n" + read_file(path);
        }
    }
    return text;
}

std::string SoundServer::pulse_server() const
{
    return "unix:" + dir_ + (kind_ == Server::pulseaudio ? "/run/native" : "/run/pulse/native");
}

std::string SoundServer::monitor_server() const
{
    return sink_latency_ms_ != 0 ? "unix:" + dir_ + "/far/native" : pulse_server();
}

std::vector<std::string> SoundServer::client_environment() const
{
    // PulseAudio's package hooks ALSA's "default" onto the pulse plugin
    // whenever a PulseAudio server answers, over any .asoundrc, and
    // pipewire-pulse answers.  Where pipewire-alsa is installed instead,
    // that hook is not: so on its route, a client finds no PulseAudio server.
    const bool alsa_route = kind_ == Server::pipewire_alsa;
    const std::string pulse = alsa_route ? "unix:" + dir_ + "/run/no-pulseaudio-here" : pulse_server();
    std::vector<std::string> environment =
        environment_with({"HOME=" + dir_ + "/home", "PULSE_SERVER=" + pulse, "XDG_RUNTIME_DIR=" + dir_ + "/run",
                          "PIPEWIRE_RUNTIME_DIR=" + dir_ + "/run"});
    // PipeWire 0.3's ALSA plugin leaks at exit (LeakSanitizer: 16.9 KB in 7
    // allocations, in its own module, unloaded by then, so that no
    // suppression can name it): on its route a sanitized program goes
    // without that one check.
    return alsa_route ? without_leak_check_at_exit(std::move(environment)) : environment;
}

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

Background& SoundServer::server_for_client() const
{
    // The ALSA plugins talk to PipeWire itself; the pulse plugin, to
    // pipewire-pulse.
    const std::unique_ptr<Background>& server = kind_ == Server::pipewire_pulse ? pulse_ : graph_;
    if (server == nullptr) {
        throw std::runtime_error("the server that " + name_of(kind_) + "'s clients talk to is not running");
    }
    return *server;
}

void SoundServer::inject(Fault fault)
{
    switch (fault) {
    case Fault::server_stopped: kill(server_for_client().pid(), SIGSTOP); break;
    case Fault::server_killed: kill(server_for_client().pid(), SIGKILL); break;
    case Fault::sink_removed:
        run("/usr/bin/pactl",
            {.arguments = {"--server=unix:" + dir_ + "/run/native", "unload-module", "module-null-sink"}});
        break;
    }
}

void SoundServer::stall(std::chrono::milliseconds how_long)
{
    // Behind a slow sink, the far server's sink is the paced one.
    const std::unique_ptr<Background>& sink_server = far_ != nullptr ? far_ : graph_;
    if (sink_server == nullptr) {
        throw std::runtime_error("no server of " + name_of(kind_) + " is running to stall");
    }
    const int pid = sink_server->pid();
    kill(pid, SIGSTOP);
    std::this_thread::sleep_for(how_long);
    kill(pid, SIGCONT);
}

bool SoundServer::restart(std::chrono::milliseconds down_for)
{
    const bool recording = recorder_ != nullptr;
    kill(server_for_client().pid(), SIGKILL);
    recorder_.reset();
    // pipewire-pulse alone, or the whole graph; a far server behind a slow
    // sink stays.
    if (kind_ == Server::pipewire_pulse) {
        pulse_.reset();
    } else {
        stop_graph();
    }
    std::this_thread::sleep_for(down_for);
    ready_ = false;
    if (kind_ == Server::pulseaudio) {
        start_pulseaudio();
    } else if (kind_ == Server::pipewire_pulse) {
        start_pipewire_pulse();
    } else {
        start_pipewire();
    }
    if (ready_ && recording) {
        start_recording();
    }
    return ready_;
}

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
        return pipewire_tool({"pw-link", "--links"}, environment).out.find("|-> pw-record:input") !=
               std::string::npos;
    });
}

std::vector<std::int16_t> SoundServer::stop_neighbour()
{
    neighbour_.reset();
    return read_samples(dir_ + "/neighbour.raw");
}

void SoundServer::start_recording()
{
    const std::vector<std::string> environment = client_environment();
    // A long latency: a recorder is a client of the graph too, and one that
    // asks for a short latency loses samples of its own now and then.
    recorder_ = std::make_unique<Background>(
        std::vector<std::string>{"parec", "--server=" + monitor_server(), "--device=paced.monitor", "--rate=48000",
                                 "--channels=1", "--format=s16le", "--latency-msec=100", "--raw"},
        environment, dir_ + "/recording.raw", dir_ + "/recorder.log");
    // Recording has begun once the server lists the recorder's stream.
    if (!wait_for(*recorder_, [&] {
            return !run("/usr/bin/pactl",
                        {.arguments = {"--server=" + monitor_server(), "list", "short", "source-outputs"},
                         .environment = environment})
                        .out.empty();
        })) {
        throw std::runtime_error("the recorder did not start");
    }
}

std::vector<std::int16_t> SoundServer::stop_recording()
{
    // Let the last tone's tail reach the recorder before it stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    recorder_.reset();
    return read_samples(dir_ + "/recording.raw");
}

SilentHome::SilentHome(const std::string& kind) : dir_(make_temp_dir())
{
    std::string device = "type pulse server \"unix:" + dir_ + "/nothing-here\"";
    if (kind == "no-card") {
        device = "type hw card 29";
    } else if (kind == "discard") {
        device = "type null";
    }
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

std::vector<Tone> RecordedRun::tones(double min_silence_ms) const
{
    return find_tones(recorded, sink_rate, min_silence_ms);
}

RecordedRun record_run(SoundServer& server, const std::vector<std::string>& program, Launch launch,
                       unsigned neighbour_frames)
{
    RecordedRun result;
    if (neighbour_frames != 0 && !server.add_neighbour(neighbour_frames)) {
        result.neighbour_ready = false;
        return result;
    }
    server.start_recording();
    // A recorder's first samples come a little after it is listed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    launch.arguments.insert(launch.arguments.begin(), program.begin() + 1, program.end());
    if (!launch.environment) {
        launch.environment = server.client_environment();
    }
    result.outcome = run(program.front(), launch);
    result.recorded = server.stop_recording();
    if (neighbour_frames != 0) {
        result.by_neighbour = server.stop_neighbour();
    }
    // A recorder gets the sink's silence too: nothing at all is its own fault.
    if (result.recorded.empty() || (neighbour_frames != 0 && result.by_neighbour.empty())) {
        throw std::runtime_error("a recorder recorded nothing:\n" + server.log());
    }
    return result;
}

} // namespace test
