/*
 * Maps a kind of sound server to the route its clients take to ALSA's "default", and writes that
 * route into a home as a .asoundrc. The result of alsa_route_of is what write_asoundrc takes,
 * though a route can also be passed to it directly. No state is kept between calls, but two paths
 * on disk are looked up afresh and decide what is offered or written.
 */
#include "routes.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "files.h"

namespace test {

namespace {

// Where pipewire-alsa, once installed, makes it ALSA's default device.
constexpr const char* pipewire_alsa_default = "/usr/share/alsa/alsa.conf.d/99-pipewire-default.conf";

} // namespace

std::string name_of(Server server)
{
    switch (server) {
    case Server::pulseaudio: return "PulseAudio";
    case Server::pipewire_pulse: return "PipeWireThroughPulse";
    case Server::pipewire_alsa: return "PipeWireThroughItsAlsaPlugin";
    case Server::pipewire_default: return "PipeWireAsPackaged";
    }
    // Reached only by a value outside the enum; without a default case, a compiler can warn of a
    // kind left out.
    return "?";
}

void PrintTo(Server server, std::ostream* out)
{
    *out << name_of(server);
}

std::vector<Server> available_servers()
{
    std::vector<Server> servers = {Server::pulseaudio, Server::pipewire_pulse, Server::pipewire_alsa};
    if (std::filesystem::exists(pipewire_alsa_default)) {
        servers.push_back(Server::pipewire_default);
    }
    return servers;
}

AlsaRoute alsa_route_of(Server server)
{
    switch (server) {
    // Both are reached through a PulseAudio socket, so one plugin serves them and only the socket
    // path differs.
    case Server::pulseaudio:
    case Server::pipewire_pulse: return AlsaRoute::pulse_plugin;
    case Server::pipewire_alsa: return AlsaRoute::pipewire_plugin;
    case Server::pipewire_default: return AlsaRoute::packaged;
    }
    return AlsaRoute::packaged;
}

void write_asoundrc(const std::string& home, AlsaRoute route, const std::string& socket)
{
    std::string text;
    switch (route) {
    // A socket of /tmp/a/native goes in as unix:/tmp/a/native.
    case AlsaRoute::pulse_plugin: text = filled_in("asoundrc/pulse", {{"@SERVER@", "unix:" + socket}}); break;
    case AlsaRoute::pipewire_plugin:
        // Debian 12's pipewire-alsa cannot be installed beside PulseAudio:
        // scripts/setup unpacks its plugin into the build tree.  Where it is
        // installed (a Debian 13 root), ALSA finds its own.
        text = std::filesystem::exists(COUNTDOWN_PIPEWIRE_ALSA_PLUGIN)
                   ? filled_in("asoundrc/pipewire-unpacked", {{"@PLUGIN@", COUNTDOWN_PIPEWIRE_ALSA_PLUGIN}})
                   : read_file(data_file("asoundrc/pipewire"));
        break;
    // Returns before the write, so a .asoundrc already in the home stays.
    case AlsaRoute::packaged: return;
    case AlsaRoute::no_card: text = read_file(data_file("asoundrc/no-card")); break;
    case AlsaRoute::discard: text = read_file(data_file("asoundrc/discard")); break;
    }
    write_file(home + "/.asoundrc", text);
}

} // namespace test
