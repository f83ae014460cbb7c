// The lines against the tones as the sink plays them, through a private
// sound server (PulseAudio, or PipeWire by either ALSA route), several
// programs taking turns on one server.  Lines are stamped as they reach a
// pipe, and the sink's monitor as it is read, on one clock
// (CLOCK_MONOTONIC), with the server's own latency taken off each read.  The
// recorder's zero is checked on every run by a click written at a known
// time, by the server's reckoning of when it plays.  Prints, per program, the
// medians (ms) of: line to sound for the first tone and for the rest, a
// tone's heard end to the next line (nominally 1000), the cadence of lines
// 10..1 (1500), the whole run beyond 15.7 s, the exit against the final
// tone's heard end (positive: after it), the whole tree's CPU time, the
// largest peak resident size in it (KiB), its context switches (the whole
// tree's; the countdown's main thread, tone worker and sound library's
// threads, and per second of tone); and the click's error.  Through
// PipeWire, a second recorder reads the monitor by the graph's own clock,
// and gives by that clock the click's error, the monitor's lag (cycles),
// line to sound for the first tone and the rest, the heard end to the next
// line, and the graph's cycle (frames).  --read-frames sets both recorders'
// reads, and with them PipeWire's cycle.  --each prints, by the graph's
// clock, each short tone's line to sound and heard end to the next line,
// and their sum, which is where the call returned.  --sink-latency plays
// through a slow sink (test::SoundServer says how), recorded behind it,
// where the graph's clock is not the sink's: no cycle recorder then.
#include <pipewire/pipewire.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench.h"
#include "cycle_recorder.h"
#include "monitor.h"
#include "process.h"
#include "process_readers.h"
#include "routes.h"
#include "schedule.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace bench {
namespace {

constexpr unsigned rate = test::sink_rate;

struct Figures {
    std::vector<double> first, rest, end_to_line, cadence, whole, exit_after_end, cpu, rss, switches, zero;
    // The countdown's own: context switches by thread kind, and per second
    // of tone (lines to the tone's end).
    std::vector<double> main_switches, worker_switches, library_switches, switches_per_tone_second;
    // By the CycleRecorder: the click's error, the monitor's lag in cycles,
    // line to sound for the first tone and the rest, the heard end to the
    // next line, the cycle (frames).
    std::vector<double> cycle_zero, cycle_lag, cycle_first, cycle_rest, cycle_end_to_line, cycle_frames;
};

// The figures by the graph's clock, from a CycleRecorder's recording of the
// native click, the click, the 10 tones and the native click again.
std::string time_by_cycles(const bench::CycleRecorder& cycles, double click_at, const std::vector<double>& line,
                           Figures& figures, std::ostream* each)
{
    const std::vector<test::Tone> heard = test::find_tones(cycles.samples(), rate, 20);
    if (heard.size() != 13) {
        return "the cycle recorder heard " + std::to_string(heard.size()) + " sounds, not 13";
    }
    const std::optional<double> lag = cycles.lag_frames(0, heard[0].start_ms);
    const std::optional<double> lag_after = cycles.lag_frames(1, heard[12].start_ms);
    if (!lag || !lag_after || *lag != *lag_after) {
        return "the monitor's lag moved in the run, or a native click was lost";
    }
    const auto at = [&](double ms) { return cycles.time_of(ms, *lag); };
    figures.cycle_zero.push_back(at(heard[1].start_ms) - click_at);
    figures.cycle_lag.push_back(*lag / cycles.cycle_frames());
    figures.cycle_frames.push_back(cycles.cycle_frames());
    figures.cycle_first.push_back(at(heard[2].start_ms) - line[0]);
    std::vector<double> rest;
    std::vector<double> ends;
    for (std::size_t i = 0; i < 9; ++i) {
        const test::Tone& tone = heard[i + 2];
        if (i > 0) {
            rest.push_back(at(tone.start_ms) - line[i]);
        }
        ends.push_back(line[i + 1] - at(tone.start_ms + tone.duration_ms));
        if (each != nullptr) {
            const double start = at(tone.start_ms) - line[i];
            *each << "  tone " << 10 - i << ": line to sound " << start << ", heard end to next line "
                  << ends.back() << ", sum " << start + ends.back() << "\n";
        }
    }
    figures.cycle_rest.push_back(median(rest));
    figures.cycle_end_to_line.push_back(median(ends));
    return "";
}

// Line to sound for each short tone, the first apart, and each one's heard
// end to the next line; the first goes straight into the figures.
std::pair<std::vector<double>, std::vector<double>> tone_timings(const std::vector<test::Tone>& heard, double zero,
                                                                 const std::vector<double>& line, Figures& figures)
{
    std::vector<double> rest;
    std::vector<double> end_to_line;
    for (std::size_t i = 0; i < 9; ++i) {
        const test::Tone& tone = heard[i + 1];
        const double start = zero + tone.start_ms;
        (i == 0 ? figures.first : rest).push_back(start - line[i]);
        end_to_line.push_back(line[i + 1] - (start + tone.duration_ms));
    }
    return {rest, end_to_line};
}

// The context switches of each kind of thread, and per second of tone.
void thread_figures(const ThreadSwitches& threads, const std::vector<double>& line, Figures& figures)
{
    figures.main_switches.push_back(threads.of(ThreadSwitches::main_thread));
    figures.worker_switches.push_back(threads.of(ThreadSwitches::worker));
    figures.library_switches.push_back(threads.of(ThreadSwitches::library));
    double in_tones = 0;
    double tone_seconds = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        const double from = line[i == 9 ? 10 : i];
        const double length = test::tone_ms[i];
        in_tones += threads.between(from, from + length);
        tone_seconds += length / 1000;
    }
    figures.switches_per_tone_second.push_back(in_tones / tone_seconds);
}

// What one run gave: its outcome, the click, the sounds heard, and what was
// read of the program while it ran.
struct Recorded {
    test::Outcome result;
    double click_at = 0; // when the server reckons the click played
    double zero = 0;
    std::vector<test::Tone> heard; // the click, then the ten tones
    long peak_kib = 0;
    ThreadSwitches threads;
};

// Runs `command` between the clicks, the recorders reading the monitor; a
// reason where the run gave nothing to measure.
std::string record(const std::string& server, bool pipewire, std::size_t read_frames, const std::string& command,
                   const std::vector<std::string>& environment, std::optional<bench::CycleRecorder>& cycles,
                   Recorded& recorded)
{
    Recorder recorder(server, read_frames);
    if (!recorder.ready()) {
        return "no recorder";
    }
    if (pipewire) {
        cycles.emplace(environment, read_frames);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto native_click = [&] {
        if (cycles) {
            cycles->click();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    native_click();
    const std::optional<double> click_at = click(server);
    recorded.result =
        test::run("/bin/sh", {.arguments = {"-c", command},
                              .environment = environment,
                              .meanwhile = [&](int pid, const std::atomic<bool>& ended) {
                                  for (; !ended; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
                                      recorded.peak_kib = std::max(recorded.peak_kib, largest_peak_kib(pid));
                                      recorded.threads.read(pid);
                                  }
                              }});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    native_click();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    recorder.stop();
    if (cycles) {
        cycles->stop();
    }
    if (!click_at || recorded.result.exit_status != 0 || recorded.result.line_seconds.size() != 11) {
        return "the run did not end well";
    }
    recorded.click_at = *click_at;
    recorded.zero = recorder.zero_ms();
    recorded.heard = test::find_tones(recorder.samples(), rate, 20);
    if (cycles && recorded.heard.size() == 13) { // the native clicks, first and last
        recorded.heard = {recorded.heard.begin() + 1, recorded.heard.end() - 1};
    }
    if (recorded.heard.size() != 11) {
        return "heard " + std::to_string(recorded.heard.size()) + " sounds, not the click and 10 tones";
    }
    return "";
}

// The whole tree's CPU time, peak memory and context switches.
void usage_figures(const Recorded& recorded, Figures& figures)
{
    const rusage& usage = recorded.result.usage;
    const auto ms = [](const timeval& t) {
        return (static_cast<double>(t.tv_sec) * 1000) + (static_cast<double>(t.tv_usec) / 1000);
    };
    figures.cpu.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
    figures.rss.push_back(static_cast<double>(recorded.peak_kib));
    // NOLINTBEGIN(cppcoreguidelines-pro-type-union-access): glibc's rusage fields are unions
    figures.switches.push_back(static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw));
    // NOLINTEND(cppcoreguidelines-pro-type-union-access)
}

// One run's figures, or a reason why there are none.
std::string measure(const std::string& server, bool pipewire, std::size_t read_frames, const std::string& command,
                    const std::vector<std::string>& environment, Figures& figures, std::ostream* each)
{
    std::optional<bench::CycleRecorder> cycles;
    Recorded recorded;
    if (std::string fault = record(server, pipewire, read_frames, command, environment, cycles, recorded);
        !fault.empty()) {
        return fault;
    }
    const test::Outcome& result = recorded.result;
    const std::vector<test::Tone>& heard = recorded.heard;
    figures.zero.push_back(recorded.zero + heard[0].start_ms - recorded.click_at);
    std::vector<double> line(result.line_seconds.size());
    std::ranges::transform(result.line_seconds, line.begin(),
                           [&](double seconds) { return ms_of(result.started) + (seconds * 1000); });
    const auto [rest, end_to_line] = tone_timings(heard, recorded.zero, line, figures);
    if (cycles) {
        std::string fault = time_by_cycles(*cycles, recorded.click_at, line, figures, each);
        if (!fault.empty()) {
            return fault;
        }
    }
    figures.rest.push_back(median(rest));
    figures.end_to_line.push_back(median(end_to_line));
    figures.cadence.push_back((line[9] - line[0]) / 9);
    figures.whole.push_back((result.seconds - test::whole_run_s) * 1000);
    const test::Tone& last = heard[10];
    figures.exit_after_end.push_back(ms_of(result.started) + (result.seconds * 1000) -
                                     (recorded.zero + last.start_ms + last.duration_ms));
    usage_figures(recorded, figures);
    if (recorded.threads.seen_worker()) {
        thread_figures(recorded.threads, line, figures);
    }
    return "";
}

} // namespace

// The columns, as the lines below them give them: width, name.
void heard_header()
{
    const std::vector<std::pair<int, const char*>> columns = {
        {8, "first"},   {8, "rest"},    {9, "end>line"}, {9, "cadence"}, {8, "whole"},  {9, "exit>end"},
        {8, "cpu"},     {8, "rss KiB"}, {7, "ctxsw"},    {6, "main"},    {7, "worker"}, {6, "lib"},
        {7, "per s"},   {7, "zero"},    {7, "|zero|"},   {4, "n"},       {8, "c.zero"}, {5, "lag"},
        {8, "c.first"}, {8, "c.rest"},  {9, "c.end"},    {6, "cycle"}};
    std::cout << std::left << std::setw(22) << "route" << std::setw(10) << "program" << std::right;
    for (const auto& [width, name] : columns) {
        std::cout << std::setw(width) << name;
    }
    std::cout << "\n";
}

int run_heard(const Options& options)
{
    const test::Server kind = route_named(options.route).value_or(test::Server::pulseaudio);
    const test::SoundServer sound(kind, options.sink_latency_ms);
    if (!sound.ready()) {
        std::cerr << "countdown-bench heard: no sound server: " << sound.log() << "\n";
        return 1;
    }
    std::vector<std::string> environment = sound.client_environment();
    environment.insert(environment.end(), {"AUDIODRIVER=alsa", "AUDIODEV=default"}); // sox's play
    // Behind a slow sink, the graph's own sink plays nothing: only the far
    // server's is recorded.
    const std::string server = sound.monitor_server();
    const bool by_cycles = kind != test::Server::pulseaudio && options.sink_latency_ms == 0;
    std::string label = options.route;
    if (options.sink_latency_ms != 0) {
        label += "+" + std::to_string(options.sink_latency_ms);
    }
    if (options.read_frames != Options{}.read_frames) {
        label += "/" + std::to_string(options.read_frames);
    }

    std::map<std::string, Figures> figures;
    for (int round = 0; round < options.rounds; ++round) {
        for (const auto& [name, command] : options.programs) {
            if (options.each) {
                std::cout << label << " " << name << " round " << round + 1 << ":\n";
            }
            const std::string fault = measure(server, by_cycles, options.read_frames, command, environment,
                                              figures[name], options.each ? &std::cout : nullptr);
            if (!fault.empty()) {
                std::cerr << "countdown-bench heard: " << label << " " << name << " round " << round + 1 << ": "
                          << fault << "\n";
            }
        }
    }
    for (const auto& [name, command] : options.programs) {
        const Figures& f = figures[name];
        const double worst_zero = std::accumulate(
            f.zero.begin(), f.zero.end(), 0.0, [](double worst, double z) { return std::max(worst, std::abs(z)); });
        std::cout << std::left << std::setw(22) << label << std::setw(10) << name << std::right << std::fixed
                  << std::setprecision(1) << std::setw(8) << median(f.first) << std::setw(8) << median(f.rest)
                  << std::setw(9) << median(f.end_to_line) << std::setw(9) << median(f.cadence) << std::setw(8)
                  << median(f.whole) << std::setw(9) << median(f.exit_after_end) << std::setw(8) << median(f.cpu)
                  << std::setw(8) << std::setprecision(0) << median(f.rss) << std::setw(7) << median(f.switches)
                  << std::setw(6) << median(f.main_switches) << std::setw(7) << median(f.worker_switches)
                  << std::setw(6) << median(f.library_switches) << std::setw(7)
                  << median(f.switches_per_tone_second) << std::setprecision(1) << std::setw(7) << median(f.zero)
                  << std::setw(7) << worst_zero << std::setw(4) << f.first.size() << std::setw(8)
                  << median(f.cycle_zero) << std::setw(5) << median(f.cycle_lag) << std::setw(8)
                  << median(f.cycle_first) << std::setw(8) << median(f.cycle_rest) << std::setw(9)
                  << median(f.cycle_end_to_line) << std::setw(6) << std::setprecision(0) << median(f.cycle_frames)
                  << "\n";
    }
    return 0;
}

} // namespace bench
