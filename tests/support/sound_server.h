// A private sound server with a paced null sink, for tests that need a sound
// device on a machine without a sound card: PulseAudio, or PipeWire with its
// session manager and its PulseAudio server (pipewire-pulse).  ALSA's
// "default" reaches it through the .asoundrc in its home, by the route that
// the kind names.  The sink's output is recorded through the PulseAudio
// protocol, which either server speaks.
#pragma once

#include <chrono>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "process.h"
#include "tone_analysis.h"

namespace test {

constexpr unsigned sink_rate = 48000;

enum class Server {
    pulseaudio, // PulseAudio, through ALSA's pulse plugin
    pipewire_pulse, // PipeWire, through the pulse plugin and pipewire-pulse
    pipewire_alsa, // PipeWire, through PipeWire's own ALSA plugin
    pipewire_default, // PipeWire, through ALSA's default as pipewire-alsa installs it (no .asoundrc)
};

std::string name_of(Server server);
// So that test listings name the kind rather than dump its bytes.
void PrintTo(Server server, std::ostream* out);

// The kinds this machine can run: the packaged default only where
// pipewire-alsa is installed.
std::vector<Server> available_servers();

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
    std::string log() const;

    // The environment for a program that should play through this server.
    std::vector<std::string> client_environment() const;
    // The address a PulseAudio client is given for it ("unix:/...").
    std::string pulse_server() const;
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
    // ALSA routes (never the far server behind a slow sink).
    enum class Fault { server_stopped, server_killed, sink_removed };
    void inject(Fault fault);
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

    // Records the sink's output, mono 16-bit at sink_rate, until stopped.
    void start_recording();
    std::vector<std::int16_t> stop_recording();

private:
    void start_pulseaudio();
    bool start_far_pulseaudio();
    void start_tunnel();
    void start_pipewire();
    void start_pipewire_pulse();
    Background& server_for_client() const;
    void stop_graph();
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
    std::unique_ptr<Background> recorder_;
    std::unique_ptr<Background> neighbour_;
    bool ready_ = false;
    std::string slow_sink_missing_;
};

// One run of `program` (its path, then its arguments) through `server`,
// recorded from the sink's monitor: what every recorded test starts with.
// The run gets the server's client environment unless `launch` names one;
// with neighbour_frames, a neighbour holding the graph at that cycle
// records it too (see add_neighbour).
struct RecordedRun {
    bool neighbour_ready = true;
    Outcome outcome;
    std::vector<std::int16_t> recorded;
    std::vector<std::int16_t> by_neighbour; // empty without a neighbour

    // The tones in `recorded`, each ended by min_silence_ms of quiet.
    std::vector<Tone> tones(double min_silence_ms = 20) const;
};
RecordedRun record_run(SoundServer& server, const std::vector<std::string>& program, Launch launch = {},
                       unsigned neighbour_frames = 0);

// A home whose .asoundrc points ALSA's "default" at something that sounds
// nothing: no sound device at all, or one that throws the samples away.
class SilentHome {
public:
    // kind: "no-card" (a sound card that is not there), "no-server" (a
    // sound server that does not answer) or "discard" (ALSA's null device,
    // which takes any number of samples at once).
    explicit SilentHome(const std::string& kind);
    ~SilentHome();
    SilentHome(const SilentHome&) = delete;
    SilentHome& operator=(const SilentHome&) = delete;

    std::vector<std::string> client_environment() const;

private:
    std::string dir_;
};

// One or the other, for tests that run both with a sound device and without.
class SoundOrSilence {
public:
    explicit SoundOrSilence(bool with_sound, Server server = Server::pulseaudio);

    // False when the sound server could not be started.
    bool ready() const
    {
        return server_ == nullptr || server_->ready();
    }
    std::string log() const
    {
        return server_ != nullptr ? server_->log() : "";
    }
    std::vector<std::string> client_environment() const;
    // Only with sound.
    SoundServer& server()
    {
        return *server_;
    }

private:
    std::unique_ptr<SoundServer> server_;
    std::unique_ptr<SilentHome> silent_;
};

} // namespace test
