// The damaged tones of countdowns played through a private sound server,
// optionally while a neighbour client holds a PipeWire graph at a short
// cycle; the programs take turns on the same server, round after round.  A
// tone is damaged unless it is recorded whole (see tone_fault); a tone
// missing or cut in two counts too.  With a neighbour, a tone counts only
// where both recorders heard it damaged.
#include <cstddef>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"
#include "recorded_run.h"
#include "routes.h"
#include "schedule.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace bench {
namespace {

std::string faults_of(const std::vector<test::Tone>& tones)
{
    std::string faults;
    for (const test::Tone& tone : tones) {
        const std::string fault = test::tone_fault(
            tone, tone.duration_ms > 800 ? test::tone_ms[test::tone_count - 1] : test::tone_ms[0], test::sink_rate);
        if (!fault.empty()) {
            faults += " [" + std::to_string(tone.start_ms / 1000).substr(0, 5) + " s: " + fault + "]";
        }
    }
    return faults;
}

std::string list(const std::vector<int>& numbers)
{
    std::string text;
    for (const int number : numbers) {
        text += " " + std::to_string(number + 1);
    }
    return text;
}

} // namespace

int run_damage(const Options& options)
{
    const std::optional<test::Server> kind = route_named(options.route);
    test::SoundServer server(kind.value_or(test::Server::pulseaudio));
    if (!server.ready()) {
        std::cerr << "countdown-bench damage: no sound server: " << server.log() << "\n";
        return 1;
    }
    const unsigned frames = options.neighbour_frames;
    const std::size_t count = options.programs.size();
    // Per program: the tones damaged in each run, as both recorders heard
    // them, and as either one alone did.
    std::vector<std::vector<std::size_t>> both(count);
    std::vector<int> by_parec(count);
    std::vector<int> by_neighbour(count);
    for (int round = 0; round < options.rounds; ++round) {
        for (std::size_t p = 0; p < count; ++p) {
            const Program& program = options.programs[p];
            const test::RecordedRun recorded =
                test::record_run(server, {"/bin/sh", "-c", program.command}, {}, frames);
            if (!recorded.neighbour_ready) {
                std::cerr << "countdown-bench damage: the neighbour did not start: " << server.log() << "\n";
                return 1;
            }
            if (recorded.outcome.exit_status != 0) {
                std::cerr << "countdown-bench damage: " << program.name << " exited "
                          << recorded.outcome.exit_status << "\n";
                return 1;
            }
            const std::vector<test::Tone> parec = test::find_tones(recorded.recorded, test::sink_rate);
            const std::vector<int> parec_damaged = test::damaged_tones(parec, test::sink_rate);
            std::vector<int> damaged = parec_damaged;
            by_parec[p] += static_cast<int>(parec_damaged.size());
            if (frames != 0) {
                const std::vector<test::Tone> neighbour = test::find_tones(recorded.by_neighbour, test::sink_rate);
                const std::vector<int> neighbour_damaged = test::damaged_tones(neighbour, test::sink_rate);
                by_neighbour[p] += static_cast<int>(neighbour_damaged.size());
                damaged = test::damaged_in_both(parec, neighbour, test::sink_rate);
                if (options.verbose && !neighbour_damaged.empty()) {
                    std::cerr << "round " << round + 1 << ", " << program.name << ", pw-record: tones"
                              << list(neighbour_damaged) << ":" << faults_of(neighbour) << "\n";
                }
            }
            if (options.verbose && !parec_damaged.empty()) {
                std::cerr << "round " << round + 1 << ", " << program.name << ", parec: tones"
                          << list(parec_damaged) << ":" << faults_of(parec) << "\n";
            }
            both[p].push_back(damaged.size());
        }
    }
    for (std::size_t p = 0; p < count; ++p) {
        std::size_t sum = 0;
        std::cout << options.route << ", neighbour " << (frames != 0 ? std::to_string(frames) : "none") << ", "
                  << options.programs[p].name << ": [";
        for (const std::size_t damaged : both[p]) {
            std::cout << " " << damaged;
            sum += damaged;
        }
        std::cout << " ] " << sum << " damaged in " << options.rounds * 10;
        if (frames != 0) {
            std::cout << " (parec alone " << by_parec[p] << ", pw-record alone " << by_neighbour[p] << ")";
        }
        std::cout << "\n";
    }
    return 0;
}

} // namespace bench
