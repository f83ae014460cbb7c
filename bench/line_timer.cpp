// Runs a countdown several times, through a private sound server's paced sink
// (PulseAudio, or PipeWire by either ALSA route) or with no sound device, timestamps each line as it reaches the
// pipe, and prints the medians (ms) of: the time to the first line, the first tone's time beyond nominal (line to
// line, less the tone and the pause), each later short tone's, the final tone's time beyond nominal (the last line
// to exit), and the whole run's time beyond nominal (15.7 s, or 10.0 s with no device). A sink named NAME@FRAMES
// has a neighbour client holding the PipeWire graph at FRAMES a cycle; pulseaudio-suspended is PulseAudio with its
// sink suspended for the runs, as a mixer's "suspend" leaves it. Usage: line_timer
// pulseaudio[-suspended]|pipewire-pulse|pipewire-alsa[@FRAMES]|none RUNS PROGRAM [ARGUMENTS...]
#include <cstddef>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"
#include "process.h"
#include "routes.h"
#include "silent_home.h"

int main(int argc, char** argv)
{
    const std::string sink = argc > 1 ? argv[1] : "";
    const std::string server_name = sink.substr(0, sink.find('@'));
    const unsigned neighbour_frames = sink.find('@') == std::string::npos
                                          ? 0
                                          : static_cast<unsigned>(std::stoul(sink.substr(sink.find('@') + 1)));
    const bool suspended = server_name == "pulseaudio-suspended";
    const std::optional<test::Server> kind = bench::route_named(suspended ? "pulseaudio" : server_name);
    if (argc < 4 || (!kind && sink != "none")) {
        std::cerr << "usage: line_timer pulseaudio[-suspended]|pipewire-pulse|pipewire-alsa[@FRAMES]|none RUNS "
                     "PROGRAM [ARGUMENTS...]\n";
        return 2;
    }
    const bool with_sound = kind.has_value();
    const int runs = std::stoi(argv[2]);
    const std::vector<std::string> arguments(argv + 4, argv + argc);
    // With no device a tone takes no time at all.
    const double short_tone = with_sound ? 0.5 : 0.0;
    const double final_tone = with_sound ? 1.2 : 0.0;
    constexpr double pause = 1.0;

    test::SoundOrSilence sound(with_sound, kind.value_or(test::Server::pulseaudio));
    if (!sound.ready() || (neighbour_frames != 0 && !sound.server().add_neighbour(neighbour_frames)) ||
        (suspended && !sound.server().suspend_sink(true))) {
        std::cerr << "line_timer: no sound server: " << sound.log() << "\n";
        return 1;
    }
    // sox's play goes through ALSA's "default" too.
    std::vector<std::string> environment = sound.client_environment();
    environment.insert(environment.end(), {"AUDIODRIVER=alsa", "AUDIODEV=default"});

    std::vector<double> first;
    std::vector<double> first_tone;
    std::vector<double> tone;
    std::vector<double> last;
    std::vector<double> whole;
    for (int run = 0; run < runs; ++run) {
        const test::Outcome outcome = test::run(argv[3], {.arguments = arguments, .environment = environment});
        const std::vector<double>& at = outcome.line_seconds;
        if (at.size() != 11 || outcome.exit_status != 0) {
            std::cerr << "line_timer: run " << run + 1 << " gave " << at.size() << " lines, exit status "
                      << outcome.exit_status << "\n";
            return 1;
        }
        first.push_back(at[0] * 1000);
        first_tone.push_back((at[1] - at[0] - short_tone - pause) * 1000);
        for (std::size_t i = 2; i <= 9; ++i) {
            tone.push_back((at[i] - at[i - 1] - short_tone - pause) * 1000);
        }
        last.push_back((outcome.seconds - at[10] - final_tone) * 1000);
        whole.push_back((outcome.seconds - 10 * pause - 9 * short_tone - final_tone) * 1000);
    }
    using bench::median;
    std::cout << std::fixed << std::setprecision(1) << std::setw(10) << median(first) << std::setw(13)
              << median(first_tone) << std::setw(13) << median(tone) << std::setw(13) << median(last)
              << std::setw(13) << median(whole) << "\n";
    return 0;
}
