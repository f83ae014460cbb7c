// A private sound server with a paced null sink, for tests that need a sound
// device on a machine without a sound card: PulseAudio, or PipeWire with its
// session manager and its PulseAudio server (pipewire-pulse).  ALSA's
// "default" reaches it through the .asoundrc in its home, by the route that
// the kind names (routes.h).  The sink's output is recorded through the
// PulseAudio protocol, which either server speaks (recorder.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "background.h"
#include "recorder.h"
#include "routes.h"

namespace test {

constexpr unsigned sink_rate = 48000;

class SoundServer {
public:
    // With a sink latency, the default sink is a slow one, as a Bluetooth
    // headset or a network sink is: it reports that latency, and passes
    // what it plays on to the paced sink of a second server (PulseAudio).
    // PipeWire only: see slow_sink_missing.
    explicit SoundServer(Server server = Server::pulseaudio, unsigned sink_latency_ms = 0);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // True once the server answers; false (with the reason in log()) if it
    // could not be started.
    bool ready() const
    {
        return ready_;
    }
    // What it waited for in vain, if anything, then each server's log.
    std::string log() const;

    // The environment for a program that should play through this server.
    std::vector<std::string> client_environment() const;
    // The folder of all it makes: its sockets, its logs, a client's home.
    const std::string& folder() const
    {
        return dir_;
    }
    // The HOME it gives a client, which holds the client's .asoundrc.
    std::string home() const
    {
        return dir_ + "/home";
    }
    // The address a PulseAudio client is given for it ("unix:" and the
    // socket's path), and that socket's path.
    std::string pulse_server() const;
    std::string pulse_socket() const;
    // The address of the server whose sink "paced" plays what is heard: the
    // second one behind a slow sink.
    std::string monitor_server() const;
    // Why no slow sink could be made, for a test to skip with; empty if one was.
    const std::string& slow_sink_missing() const
    {
        return slow_sink_missing_;
    }
    // Lets clients of other users (nobody) reach its socket.
    void share_with_other_users();

    // Trouble in the middle of a run, in the server that the program talks
    // to: PulseAudio, pipewire-pulse on that route, PipeWire itself on the
    // ALSA routes (never the far server behind a slow sink).  The socket
    // removed is the one a PulseAudio client is given.
    enum class Fault { server_stopped, server_killed, sink_removed, socket_removed };
    void inject(Fault fault);
    // Stops the server that the program talks to, as inject does, and
    // continues it after `how_long`.
    void stop_for(std::chrono::milliseconds how_long);
    // Suspends the sink that the program plays to, or resumes it, as a
    // mixer's "suspend" does; true once the server has done it.
    bool suspend_sink(bool suspended) const;
    // Holds the server whose paced sink is recorded up for a moment, as a
    // busy machine can: the far one behind a slow sink.
    void stall(std::chrono::milliseconds how_long);
    // Kills the server that the program talks to and, after down_for,
    // starts it again at the same socket, as a service manager does after a
    // crash; on PipeWire's ALSA routes, the whole graph (a far server behind
    // a slow sink stays).  A recording under way starts afresh on the new
    // server.  True once it answers again.
    bool restart(std::chrono::milliseconds down_for);

    // Starts a second client of a PipeWire graph that asks for `frames` a
    // cycle, as a voice call or a game does, so that the whole graph runs at
    // that cycle: a recorder of the sink's monitor, by PipeWire's own
    // protocol.  True once it is linked.
    bool add_neighbour(unsigned frames);
    // Stops it, and gives what it recorded, as stop_recording does.
    std::vector<std::int16_t> stop_neighbour();

    // Records the sink's output, mono 16-bit at sink_rate, until stopped;
    // throws if the recorder does not start.
    void start_recording();
    // Frames the recorder has taken so far.
    std::size_t recorded_frames() const;
    std::vector<std::int16_t> stop_recording();

private:
    void start_pulseaudio();
    bool start_far_pulseaudio();
    void start_tunnel();
    void start_pipewire();
    void start_pipewire_pulse();
    void stop_graph();
    // Starts a daemon of the stack, its output in NAME.out and NAME.log.
    std::unique_ptr<Background> start(const std::string& name, const std::vector<std::string>& argv,
                                      const std::vector<std::string>& environment) const;
    // Waits until it answers; notes what it waited for in vain.
    bool answers(Background& process, const std::string& what, const std::function<bool()>& ready);
    Background& server_for_client() const;
    // PulseAudio's runtime folder: pipewire-pulse's unless given.
    std::vector<std::string> server_environment(const std::string& pulse_runtime = "") const;

    Server kind_;
    unsigned sink_latency_ms_;
    std::string dir_;
    // Each may be missing: not this kind's, or not started.
    std::unique_ptr<Background> far_; // behind a slow sink: the server whose sink is paced
    std::unique_ptr<Background> graph_; // PulseAudio, or PipeWire
    std::unique_ptr<Background> session_; // WirePlumber
    std::unique_ptr<Background> tunnel_; // the slow sink
    std::unique_ptr<Background> pulse_; // pipewire-pulse
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<Recorder> neighbour_;
    bool ready_ = false;
    std::string waited_in_vain_;
    std::string slow_sink_missing_;
};

} // namespace test
