// Counts the damaged tones of countdowns played through a private sound
// server, optionally while a neighbour client holds a PipeWire graph at a
// short cycle; the programs take turns on the same server, run after run.
// A tone is damaged unless it is recorded whole (see tone_fault); a tone
// missing or cut in two counts too.
// Usage: tone_damage pulseaudio|pipewire-pulse|pipewire-alsa FRAMES RUNS COMMAND...
//   FRAMES: the neighbour's cycle, 0 for none; each COMMAND runs with sh -c.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"

#include "recorded_run.h"
#include "routes.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace {

std::string faults_of(const std::vector<test::Tone>& tones)
{
    std::string faults;
    for (const test::Tone& tone : tones) {
        const std::string fault = test::tone_fault(tone, tone.duration_ms > 800 ? 1200 : 500, test::sink_rate);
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

int main(int argc, char** argv)
{
    const std::optional<test::Server> kind = argc > 1 ? bench::route_named(argv[1]) : std::nullopt;
    if (argc < 5 || !kind) {
        std::cerr << "usage: tone_damage pulseaudio|pipewire-pulse|pipewire-alsa FRAMES RUNS COMMAND...\n";
        return 2;
    }
    const auto frames = static_cast<unsigned>(std::stoul(argv[2]));
    const int runs = std::stoi(argv[3]);
    const std::vector<std::string> commands(argv + 4, argv + argc);
    const bool verbose = std::getenv("TONE_DAMAGE_VERBOSE") != nullptr;

    test::SoundServer server(*kind);
    if (!server.ready()) {
        std::cerr << "tone_damage: no sound server: " << server.log() << "\n";
        return 1;
    }
    // Per command: the tones damaged in each run, as both recorders heard
    // them, and as either one alone did.
    std::vector<std::vector<std::size_t>> both(commands.size());
    std::vector<int> by_parec(commands.size());
    std::vector<int> by_neighbour(commands.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t c = 0; c < commands.size(); ++c) {
            const test::RecordedRun recorded = test::record_run(server, {"/bin/sh", "-c", commands[c]}, {}, frames);
            if (!recorded.neighbour_ready) {
                std::cerr << "tone_damage: the neighbour did not start: " << server.log() << "\n";
                return 1;
            }
            if (recorded.outcome.exit_status != 0) {
                std::cerr << "tone_damage: " << commands[c] << " exited " << recorded.outcome.exit_status << "\n";
                return 1;
            }
            const std::vector<test::Tone> parec = test::find_tones(recorded.recorded, test::sink_rate);
            const std::vector<int> parec_damaged = test::damaged_tones(parec, test::sink_rate);
            std::vector<int> damaged = parec_damaged;
            by_parec[c] += static_cast<int>(parec_damaged.size());
            if (frames != 0) {
                const std::vector<test::Tone> neighbour = test::find_tones(recorded.by_neighbour, test::sink_rate);
                const std::vector<int> neighbour_damaged = test::damaged_tones(neighbour, test::sink_rate);
                by_neighbour[c] += static_cast<int>(neighbour_damaged.size());
                damaged = test::damaged_in_both(parec, neighbour, test::sink_rate);
                if (verbose && !neighbour_damaged.empty()) {
                    std::cerr << "run " << run + 1 << ", " << commands[c] << ", pw-record: tones"
                              << list(neighbour_damaged) << ":" << faults_of(neighbour) << "\n";
                }
            }
            if (verbose && !parec_damaged.empty()) {
                std::cerr << "run " << run + 1 << ", " << commands[c] << ", parec: tones" << list(parec_damaged)
                          << ":" << faults_of(parec) << "\n";
            }
            both[c].push_back(damaged.size());
        }
    }
    for (std::size_t c = 0; c < commands.size(); ++c) {
        std::size_t sum = 0;
        std::cout << argv[1] << " " << frames << " [";
        for (const std::size_t count : both[c]) {
            std::cout << " " << count;
            sum += count;
        }
        std::cout << " ] " << sum << " in " << runs * 10;
        if (frames != 0) {
            std::cout << " (parec alone " << by_parec[c] << ", pw-record alone " << by_neighbour[c] << ")";
        }
        std::cout << ": " << commands[c] << "\n";
    }
    return 0;
}
