// The lines alone: each program's lines stamped as they reach a pipe,
// through a private sound server's paced sink or with no sound device.
// Medians (ms) of: the time to the first line; the first tone's time beyond
// nominal (line to line, less the tone and the pause) and each later short
// tone's; the final tone's (the last line to the exit); the whole run's
// (15.7 s, or 10.0 s with no device).  A tone not played shows as -500
// (-1200 for the final one).
#include <cstddef>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"
#include "process.h"
#include "routes.h"
#include "schedule.h"
#include "silent_home.h"

namespace bench {
namespace {

struct Figures {
    std::vector<double> first, first_tone, tone, last, whole;
};

std::string label_of(const Options& options)
{
    std::string label = options.route;
    if (options.suspended) {
        label += "-suspended";
    }
    if (options.neighbour_frames != 0) {
        label += "@" + std::to_string(options.neighbour_frames);
    }
    return label;
}

} // namespace

void lines_header()
{
    std::cout << std::left << std::setw(22) << "route" << std::setw(12) << "program" << std::right << std::setw(10)
              << "first line" << std::setw(13) << "first tone" << std::setw(13) << "short tone" << std::setw(13)
              << "final tone" << std::setw(13) << "whole run"
              << "\n";
}

int run_lines(const Options& options)
{
    const std::optional<test::Server> kind = route_named(options.route);
    const bool with_sound = kind.has_value();
    // With no device a tone takes no time at all.
    const double short_tone = with_sound ? test::tone_ms[0] / 1000 : 0.0;
    const double final_tone = with_sound ? test::tone_ms[test::tone_count - 1] / 1000 : 0.0;
    constexpr double pause = 1.0;

    test::SoundOrSilence sound(with_sound, kind.value_or(test::Server::pulseaudio));
    if (!sound.ready() ||
        (options.neighbour_frames != 0 && !sound.server().add_neighbour(options.neighbour_frames)) ||
        (options.suspended && !sound.server().suspend_sink(true))) {
        std::cerr << "countdown-bench lines: no sound server: " << sound.log() << "\n";
        return 1;
    }
    // sox's play goes through ALSA's "default" too.
    std::vector<std::string> environment = sound.client_environment();
    environment.insert(environment.end(), {"AUDIODRIVER=alsa", "AUDIODEV=default"});

    std::map<std::string, Figures> figures;
    for (int round = 0; round < options.rounds; ++round) {
        for (const Program& program : options.programs) {
            const test::Outcome outcome =
                test::run("/bin/sh", {.arguments = {"-c", program.command}, .environment = environment});
            const std::vector<double>& at = outcome.line_seconds;
            if (at.size() != 11 || outcome.exit_status != 0) {
                std::cerr << "countdown-bench lines: " << program.name << ", round " << round + 1 << ": "
                          << at.size() << " lines, exit status " << outcome.exit_status << "\n";
                return 1;
            }
            Figures& f = figures[program.name];
            f.first.push_back(at[0] * 1000);
            f.first_tone.push_back((at[1] - at[0] - short_tone - pause) * 1000);
            for (std::size_t i = 2; i <= 9; ++i) {
                f.tone.push_back((at[i] - at[i - 1] - short_tone - pause) * 1000);
            }
            f.last.push_back((outcome.seconds - at[10] - final_tone) * 1000);
            f.whole.push_back((outcome.seconds - 10 * pause - 9 * short_tone - final_tone) * 1000);
        }
    }
    for (const Program& program : options.programs) {
        const Figures& f = figures[program.name];
        std::cout << std::left << std::setw(22) << label_of(options) << std::setw(12) << program.name << std::right
                  << std::fixed << std::setprecision(1) << std::setw(10) << median(f.first) << std::setw(13)
                  << median(f.first_tone) << std::setw(13) << median(f.tone) << std::setw(13) << median(f.last)
                  << std::setw(13) << median(f.whole) << "\n";
    }
    return 0;
}

} // namespace bench
