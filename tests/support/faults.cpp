// Trouble made in a running stack: a server stopped, killed, stalled or
// restarted, a sink removed or suspended.  Each names the process it acts on.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "background.h"
#include "daemon.h"
#include "routes.h"
#include "sound_server.h"

namespace test {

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
    case Fault::sink_removed: pactl(pulse_server(), {"unload-module", "module-null-sink"}); break;
    case Fault::socket_removed: std::filesystem::remove(pulse_socket()); break;
    }
}

void SoundServer::stop_for(std::chrono::milliseconds how_long)
{
    const int pid = server_for_client().pid();
    kill(pid, SIGSTOP);
    std::this_thread::sleep_for(how_long);
    kill(pid, SIGCONT);
}

bool SoundServer::suspend_sink(bool suspended) const
{
    return pactl(pulse_server(), {"suspend-sink", "@DEFAULT_SINK@", suspended ? "1" : "0"}).exit_status == 0;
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

} // namespace test
