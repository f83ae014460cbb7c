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

// Per program: the tones damaged in each run, as both recorders heard
// them, and as either one alone did.
struct Damage {
    std::vector<std::size_t> both;
    int by_parec = 0;
    int by_neighbour = 0;
};

// Counts the damage of one recorded run of `program`; false where the run
// itself failed.
bool count_damage(const test::RecordedRun& recorded, const Program& program, const Options& options, int round,
                  Damage& damage)
{
    if (!recorded.neighbour_ready) {
        std::cerr << "countdown-bench damage: the neighbour did not start\n";
        return false;
    }
    if (recorded.outcome.exit_status != 0) {
        std::cerr << "countdown-bench damage: " << program.name << " exited " << recorded.outcome.exit_status
                  << "\n";
        return false;
    }
    const std::vector<test::Tone> parec = test::find_tones(recorded.recorded, test::sink_rate);
    const std::vector<int> parec_damaged = test::damaged_tones(parec, test::sink_rate);
    std::vector<int> damaged = parec_damaged;
    damage.by_parec += static_cast<int>(parec_damaged.size());
    if (options.neighbour_frames != 0) {
        const std::vector<test::Tone> neighbour = test::find_tones(recorded.by_neighbour, test::sink_rate);
        const std::vector<int> neighbour_damaged = test::damaged_tones(neighbour, test::sink_rate);
        damage.by_neighbour += static_cast<int>(neighbour_damaged.size());
        damaged = test::damaged_in_both(parec, neighbour, test::sink_rate);
        if (options.verbose && !neighbour_damaged.empty()) {
            std::cerr << "round " << round + 1 << ", " << program.name << ", pw-record: tones"
                      << list(neighbour_damaged) << ":" << faults_of(neighbour) << "\n";
        }
    }
    if (options.verbose && !parec_damaged.empty()) {
        std::cerr << "round " << round + 1 << ", " << program.name << ", parec: tones" << list(parec_damaged) << ":"
                  << faults_of(parec) << "\n";
    }
    damage.both.push_back(damaged.size());
    return true;
}

void print_damage(const Options& options, const Program& program, const Damage& damage)
{
    const unsigned frames = options.neighbour_frames;
    std::size_t sum = 0;
    std::cout << options.route << ", neighbour " << (frames != 0 ? std::to_string(frames) : "none") << ", "
              << program.name << ": [";
    for (const std::size_t damaged : damage.both) {
        std::cout << " " << damaged;
        sum += damaged;
    }
    std::cout << " ] " << sum << " damaged in " << options.rounds * 10;
    if (frames != 0) {
        std::cout << " (parec alone " << damage.by_parec << ", pw-record alone " << damage.by_neighbour << ")";
    }
    std::cout << "\n";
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
    std::vector<Damage> damage(options.programs.size());
    for (int round = 0; round < options.rounds; ++round) {
        for (std::size_t p = 0; p < options.programs.size(); ++p) {
            const Program& program = options.programs[p];
            const test::RecordedRun recorded =
                test::record_run(server, {"/bin/sh", "-c", program.command}, {}, options.neighbour_frames);
            if (!count_damage(recorded, program, options, round, damage[p])) {
                std::cerr << server.log() << "\n";
                return 1;
            }
        }
    }
    for (std::size_t p = 0; p < options.programs.size(); ++p) {
        print_damage(options, options.programs[p], damage[p]);
    }
    return 0;
}

} // namespace bench
