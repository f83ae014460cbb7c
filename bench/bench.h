// What the benchmark's modes share: the options of its one command line,
// the programs it times, the routes by name, and the median it reports.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "routes.h"

namespace bench {

// A program to time, as NAME=COMMAND gives it: COMMAND runs with sh -c.
struct Program {
    std::string name;
    std::string command;
    bool operator==(const Program&) const = default;
};

struct Options {
    std::string route = "pulseaudio"; // pulseaudio, pipewire-pulse, pipewire-alsa, or none
    int rounds = 5; // each program runs once a round, the programs in turn
    bool suspended = false; // the sink suspended for the runs, as a mixer's "suspend" leaves it
    // Frames that each recorder reads at a time, and so asks a PipeWire
    // graph for as its cycle: reads of 240 give cycles of 128, of 2048 the
    // 1024 that the countdown asks for.
    std::size_t read_frames = 240;
    unsigned neighbour_frames = 0; // a neighbour holds the PipeWire graph at this cycle; 0: none
    unsigned sink_latency_ms = 0; // a slow sink that reports this latency; 0: a quick one
    bool each = false; // each tone's figures too
    bool verbose = false; // what was wrong with each damaged tone
    std::vector<Program> programs{};
    bool operator==(const Options&) const = default;
};

// pulseaudio, pipewire-pulse or pipewire-alsa; nothing for any other name.
inline std::optional<test::Server> route_named(const std::string& name)
{
    static const std::map<std::string, test::Server> routes = {{"pulseaudio", test::Server::pulseaudio},
                                                               {"pipewire-pulse", test::Server::pipewire_pulse},
                                                               {"pipewire-alsa", test::Server::pipewire_alsa}};
    const auto found = routes.find(name);
    return found == routes.end() ? std::nullopt : std::optional(found->second);
}

// Not a number for no values, so that none passes for a figure.
inline double median(std::vector<double> values)
{
    std::ranges::sort(values);
    const std::size_t n = values.size();
    if (n == 0) {
        return std::nan("");
    }
    return n % 2 == 1 ? values[n / 2] : (values[(n / 2) - 1] + values[n / 2]) / 2;
}

// The modes (command_line.cpp lists them): each prints its figures, or says on
// standard error why it has none, and gives the exit status.
int run_lines(const Options& options);
int run_heard(const Options& options);
int run_damage(const Options& options);
int run_lag(const Options& options);
int run_floor(const Options& options);

// The columns of the modes that print a table, for --header.
void lines_header();
void heard_header();

} // namespace bench
