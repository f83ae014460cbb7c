// The kinds of private sound server, and the routes by which a client's
// ALSA "default" reaches one (or nothing): the .asoundrc of its home,
// written from the templates in data/asoundrc/.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace test {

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

enum class AlsaRoute {
    pulse_plugin, // the pulse plugin, to a PulseAudio server's socket (or to nothing there)
    pipewire_plugin, // PipeWire's own plugin: the installed one, else scripts/setup's unpacked one
    packaged, // as the packages set ALSA up: no .asoundrc
    no_card, // a sound card that is not there
    discard, // ALSA's null device, which takes any number of samples at once
};

// The route that a kind's clients take.
AlsaRoute alsa_route_of(Server server);

// Writes the .asoundrc of `home` for the route (none for the packaged
// one); `socket` is the pulse plugin's server.
void write_asoundrc(const std::string& home, AlsaRoute route, const std::string& socket = "");

} // namespace test
