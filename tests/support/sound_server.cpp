#include "sound_server.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "background.h"
#include "daemon.h"
#include "environment.h"
#include "files.h"
#include "process.h"
#include "recorder.h"
#include "routes.h"
#include "wait.h"

namespace test {
namespace {

namespace fs = std::filesystem;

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

std::unique_ptr<Background> SoundServer::start(const std::string& name, const std::vector<std::string>& argv,
                                               const std::vector<std::string>& environment) const
{
    return std::make_unique<Background>(argv, environment, dir_ + "/" + name + ".out", dir_ + "/" + name + ".log");
}

bool SoundServer::answers(Background& process, const std::string& what, const std::function<bool()>& ready)
{
    const std::string in_vain = wait_until_ready(process, what, ready);
    waited_in_vain_ += in_vain;
    return in_vain.empty();
}

void SoundServer::start_pulseaudio()
{
    if (sink_latency_ms_ != 0) {
        // Its tunnel sinks play late, but report no more latency than a
        // local sink does.
        slow_sink_missing_ = "PulseAudio has no sink here that reports a latency of its own";
        return;
    }
    const std::string socket = dir_ + "/run/native";
    write_file(dir_ + "/server.pa", filled_in("pulseaudio.pa", {{"@SOCKET@", socket}}));
    write_asoundrc(dir_ + "/home", alsa_route_of(kind_), socket);
    graph_ = start("server", pulseaudio_command(dir_ + "/server.pa"), server_environment());
    ready_ = answers(*graph_, "PulseAudio answering at " + socket, [&] { return pulse_answers(socket); });
}

// The server behind a slow sink, whose paced sink is the one recorded.
bool SoundServer::start_far_pulseaudio()
{
    const std::string far = dir_ + "/far";
    fs::create_directories(far);
    write_file(far + "/server.pa", filled_in("pulseaudio.pa", {{"@SOCKET@", far + "/native"}}));
    far_ = start("far", pulseaudio_command(far + "/server.pa"), server_environment(far + "/run"));
    return answers(*far_, "the far PulseAudio answering", [&] { return pulse_answers(far + "/native"); });
}

// A sink of PipeWire's that sends on to the far server, with its latency.
void SoundServer::start_tunnel()
{
    write_file(dir_ + "/tunnel.conf", filled_in("tunnel.conf", {{"@FAR@", monitor_server()},
                                                                {"@LATENCY@", std::to_string(sink_latency_ms_)}}));
    tunnel_ = start("tunnel", {"pipewire", "-c", dir_ + "/tunnel.conf"}, server_environment());
}

void SoundServer::start_pipewire()
{
    fs::create_directories(dir_ + "/config");
    // Started again by restart(): the files are there already.
    fs::copy(data_file("wireplumber"), dir_ + "/config/wireplumber",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(data_file("pipewire.conf"), dir_ + "/pipewire.conf", fs::copy_options::overwrite_existing);
    write_asoundrc(dir_ + "/home", alsa_route_of(kind_), dir_ + "/run/pulse/native");

    // Started again by restart(), the killed daemon's sockets are still
    // there, and would be taken for the new one's before it listens.
    for (const char* socket : {"/run/pipewire-0", "/run/pipewire-0-manager"}) {
        std::error_code ignored;
        fs::remove(dir_ + socket, ignored);
    }
    const std::vector<std::string> environment = server_environment();
    graph_ = start("pipewire", {"pipewire", "-c", dir_ + "/pipewire.conf"}, environment);
    if (!answers(*graph_, "PipeWire's socket", [&] { return fs::exists(dir_ + "/run/pipewire-0"); })) {
        return;
    }
    // Ready once the session manager has made the sink the default.
    session_ = start("wireplumber", {"wireplumber"}, environment);
    const auto default_sink_is = [&](const std::string& name) {
        return answers(*session_, "WirePlumber making \"" + name + "\" the default sink", [&] {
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
    const std::string socket = dir_ + "/run/pulse/native";
    pulse_ = start("pipewire-pulse", {"pipewire-pulse"}, server_environment());
    ready_ = answers(*pulse_, "pipewire-pulse answering at " + socket, [&] { return pulse_answers(socket); });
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
    if (!waited_in_vain_.empty()) {
        text += "== waited in vain for\n" + waited_in_vain_;
    }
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
    return "unix:" + pulse_socket();
}

std::string SoundServer::pulse_socket() const
{
    return dir_ + (kind_ == Server::pulseaudio ? "/run/native" : "/run/pulse/native");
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

bool SoundServer::add_neighbour(unsigned frames)
{
    neighbour_ = Recorder::pw_record(frames, server_environment(), dir_);
    waited_in_vain_ += neighbour_->not_recording();
    return neighbour_->not_recording().empty();
}

std::vector<std::int16_t> SoundServer::stop_neighbour()
{
    std::vector<std::int16_t> samples = neighbour_ != nullptr ? neighbour_->stop() : std::vector<std::int16_t>{};
    neighbour_.reset();
    return samples;
}

void SoundServer::start_recording()
{
    recorder_ = Recorder::parec(monitor_server(), client_environment(), dir_);
    if (!recorder_->not_recording().empty()) {
        throw std::runtime_error("the recorder did not start: " + recorder_->not_recording() + log());
    }
}

std::size_t SoundServer::recorded_frames() const
{
    return recorder_ != nullptr ? recorder_->frames_so_far() : 0;
}

std::vector<std::int16_t> SoundServer::stop_recording()
{
    // Let the last tone's tail reach the recorder before it stops: 300 ms
    // more of the sink recorded, or a second where it records no more (a
    // server killed, stalled or suspended on purpose).
    const std::size_t tail_frames = std::size_t{sink_rate} * 300 / 1000;
    const std::size_t at = recorded_frames();
    static_cast<void>(poll_until(std::chrono::seconds(1), "the last tone's tail recorded",
                                 [&] { return recorded_frames() >= at + tail_frames; }));
    std::vector<std::int16_t> samples = recorder_ != nullptr ? recorder_->stop() : std::vector<std::int16_t>{};
    recorder_.reset();
    return samples;
}

} // namespace test
