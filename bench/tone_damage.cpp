// Counts the damaged tones of countdowns played through a private sound
// server, optionally while a neighbour client holds a PipeWire graph at a
// short cycle; the programs take turns on the same server, run after run.
// A tone is damaged unless it is recorded whole (see tone_fault); a tone
// missing or cut in two counts too.
// Usage: tone_damage pulseaudio|pipewire-pulse|pipewire-alsa FRAMES RUNS COMMAND...
//   FRAMES: the neighbour's cycle, 0 for none; each COMMAND runs with sh -c.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace {

constexpr double tone_ms[] = {500, 500, 500, 500, 500, 500, 500, 500, 500, 1200};

// The tones of one run that were not recorded whole, and what was wrong
// with those recorded.
int damaged(const std::vector<test::Tone>& tones, std::string& faults)
{
    int whole = 0;
    std::size_t next = 0;
    for (const test::Tone& tone : tones) {
        const std::size_t i = std::min(next, std::size(tone_ms) - 1);
        const double expected = tone.duration_ms > 800 ? 1200 : 500;
        const std::string fault = test::tone_fault(tone, expected, test::sink_rate);
        if (fault.empty()) {
            ++whole;
        } else {
            faults += " [" + std::to_string(tone.start_ms / 1000).substr(0, 5) + " s: " + fault + "]";
        }
        next = i + 1;
    }
    return static_cast<int>(std::size(tone_ms)) - std::min(whole, static_cast<int>(std::size(tone_ms)));
}

} // namespace

int main(int argc, char** argv)
{
    const std::map<std::string, test::Server> servers = {{"pulseaudio", test::Server::pulseaudio},
                                                         {"pipewire-pulse", test::Server::pipewire_pulse},
                                                         {"pipewire-alsa", test::Server::pipewire_alsa}};
    if (argc < 5 || !servers.contains(argv[1])) {
        std::cerr << "usage: tone_damage pulseaudio|pipewire-pulse|pipewire-alsa FRAMES RUNS COMMAND...\n";
        return 2;
    }
    const auto frames = static_cast<unsigned>(std::stoul(argv[2]));
    const int runs = std::stoi(argv[3]);
    const std::vector<std::string> commands(argv + 4, argv + argc);

    test::SoundServer server(servers.at(argv[1]));
    if (!server.ready() || (frames != 0 && !server.add_neighbour(frames))) {
        std::cerr << "tone_damage: no sound server at that cycle: " << server.log() << "\n";
        return 1;
    }
    std::vector<std::vector<int>> counts(commands.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t c = 0; c < commands.size(); ++c) {
            server.start_recording();
            // A recorder's stream may deliver its first samples a little
            // after it is listed.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const test::Outcome outcome =
                test::run("/bin/sh", {.arguments = {"-c", commands[c]}, .environment = server.client_environment()});
            const std::vector<test::Tone> tones = test::find_tones(server.stop_recording(), test::sink_rate);
            std::string faults;
            counts[c].push_back(damaged(tones, faults));
            if (outcome.exit_status != 0) {
                std::cerr << "tone_damage: " << commands[c] << " exited " << outcome.exit_status << "\n";
                return 1;
            }
            if (counts[c].back() != 0 && std::getenv("TONE_DAMAGE_VERBOSE") != nullptr) {
                std::cerr << "run " << run + 1 << ", " << commands[c] << ":" << faults << "\n";
            }
        }
    }
    for (std::size_t c = 0; c < commands.size(); ++c) {
        int sum = 0;
        std::cout << argv[1] << " " << frames << " [";
        for (const int count : counts[c]) {
            std::cout << " " << count;
            sum += count;
        }
        std::cout << " ] " << sum << " in " << runs * 10 << ": " << commands[c] << "\n";
    }
    return 0;
}
