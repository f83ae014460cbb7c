// The benchmark: one program, whose first argument is its mode, over a
// table of them (--list prints it).  The options share one syntax; each
// mode names those it reads, and any other is an error.
// Usage: countdown-bench --list
//        countdown-bench MODE --header
//        countdown-bench MODE [--route=R] [--rounds=N] [OPTION...] [NAME=COMMAND...]
#include <algorithm>
#include <array>
#include <cstddef>
#include <iomanip>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench.h"

namespace {

struct Mode {
    std::string_view name;
    std::string_view what;
    std::string_view options; // those it reads, each as --NAME
    int (*run)(const bench::Options&);
    void (*header)(); // null for a mode that prints no table
    bool takes_programs;
};

constexpr std::array modes{
    Mode{"lines", "the lines alone, timed from outside as they reach a pipe: medians (ms) beyond nominal",
         "--route --rounds --suspended --neighbour", bench::run_lines, bench::lines_header, true},
    Mode{"heard",
         "the lines against what the sink plays, by a recorder of its monitor (and through PipeWire one on "
         "the graph's clock), with the CPU time, peak memory and context switches of a run",
         "--route --rounds --read-frames --sink-latency --each", bench::run_heard, bench::heard_header, true},
    Mode{"damage", "the tones recorded damaged (missing, cut, or with a hole), runs taking turns on one server",
         "--route --rounds --neighbour --verbose", bench::run_damage, nullptr, true},
    Mode{"lag", "how many cycles after a PipeWire client plays a sample the sink's monitor gives it back",
         "--read-frames", bench::run_lag, nullptr, false},
    Mode{"floor", "the countdown's lines and pauses alone, no tones: a program to time as the floor", "",
         bench::run_floor, nullptr, false},
};

void list()
{
    for (const Mode& mode : modes) {
        std::cout << std::left << std::setw(8) << mode.name << mode.what << "\n"
                  << std::setw(8) << ""
                  << "options: " << (mode.options.empty() ? "none" : mode.options)
                  << (mode.takes_programs ? ", then NAME=COMMAND..." : "") << "\n";
    }
    std::cout << "\n"
                 "--route=pulseaudio|pipewire-pulse|pipewire-alsa|none  the private sound server, or no sound "
                 "device (lines only)\n"
                 "--rounds=N         each program runs once a round, in turn (5)\n"
                 "--suspended        the sink suspended for the runs (PulseAudio)\n"
                 "--neighbour=FRAMES a neighbour client holds the PipeWire graph at FRAMES a cycle\n"
                 "--read-frames=N    each recorder reads N frames at a time, and asks the graph for that as "
                 "its cycle: 240 gives 128 (240)\n"
                 "--sink-latency=MS  through a slow sink that reports MS of latency (PipeWire)\n"
                 "--each             each tone's figures too\n"
                 "--verbose          what was wrong with each damaged tone\n";
}

int usage(std::string_view why)
{
    std::cerr << "countdown-bench: " << why
              << "\nusage: countdown-bench --list | MODE --header | MODE [OPTION...] "
                 "[NAME=COMMAND...]\n";
    return 2;
}

// The number after `prefix` in `argument`, if it has that prefix and a
// number follows.
std::optional<unsigned long> number_after(std::string_view prefix, const std::string& argument)
{
    if (!argument.starts_with(prefix) || argument.size() == prefix.size() ||
        argument.find_first_not_of("0123456789", prefix.size()) != std::string::npos) {
        return std::nullopt;
    }
    return std::stoul(argument.substr(prefix.size()));
}

// A NAME=COMMAND, or why it is none.
std::string parse_program(const Mode& mode, const std::string& argument, bench::Options& options)
{
    const std::size_t equals = argument.find('=');
    if (!mode.takes_programs || equals == std::string::npos || equals == 0) {
        return "not a NAME=COMMAND for " + std::string(mode.name) + ": " + argument;
    }
    options.programs.push_back({argument.substr(0, equals), argument.substr(equals + 1)});
    return "";
}

// An option that takes a number above 0.
std::string parse_number(const std::string& name, const std::string& argument, bench::Options& options)
{
    const std::optional<unsigned long> number = number_after(name + "=", argument);
    if (!number || *number == 0) {
        return "no such value: " + argument;
    }
    if (name == "--rounds") {
        options.rounds = static_cast<int>(*number);
    } else if (name == "--read-frames") {
        options.read_frames = *number;
    } else if (name == "--neighbour") {
        options.neighbour_frames = static_cast<unsigned>(*number);
    } else if (name == "--sink-latency") {
        options.sink_latency_ms = static_cast<unsigned>(*number);
    } else {
        return "no such value: " + argument;
    }
    return "";
}

// An --OPTION, or why the mode takes none such.
std::string parse_option(const Mode& mode, const std::string& argument, bench::Options& options)
{
    const std::string name = argument.substr(0, argument.find('='));
    const std::string taken = " " + std::string(mode.options) + " ";
    if (taken.find(" " + name + " ") == std::string::npos) {
        return std::string(mode.name) + " takes no " + name;
    }
    if (name == "--route") {
        options.route = argument.size() > name.size() ? argument.substr(name.size() + 1) : "";
        const bool known = bench::route_named(options.route) || (options.route == "none" && mode.name == "lines");
        return known ? "" : "no route named " + options.route;
    }
    for (auto [flag, set] :
         {std::pair{"--suspended", &bench::Options::suspended}, std::pair{"--each", &bench::Options::each},
          std::pair{"--verbose", &bench::Options::verbose}}) {
        if (name == flag) {
            options.*set = true;
            return argument == name ? "" : "no such value: " + argument;
        }
    }
    return parse_number(name, argument, options);
}

// The options, or why they are wrong for the mode.
std::string parse(const Mode& mode, std::span<const std::string> arguments, bench::Options& options)
{
    for (const std::string& argument : arguments) {
        std::string wrong = argument.starts_with("--") ? parse_option(mode, argument, options)
                                                       : parse_program(mode, argument, options);
        if (!wrong.empty()) {
            return wrong;
        }
    }
    if (mode.takes_programs && options.programs.empty()) {
        return std::string(mode.name) + " needs a NAME=COMMAND to time";
    }
    if (options.suspended && options.route != "pulseaudio") {
        return "--suspended is PulseAudio's";
    }
    if ((options.neighbour_frames != 0 || options.sink_latency_ms != 0) && !options.route.starts_with("pipewire")) {
        return "a neighbour and a slow sink are PipeWire's";
    }
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && arguments[0] == "--list") {
        list();
        return 0;
    }
    if (arguments.empty()) {
        return usage("no mode (--list names them)");
    }
    const auto* mode = std::ranges::find(modes, arguments[0], &Mode::name);
    if (mode == modes.end()) {
        return usage("no mode named " + arguments[0] + " (--list names them)");
    }
    if (arguments.size() == 2 && arguments[1] == "--header") {
        if (mode->header != nullptr) {
            mode->header();
        }
        return 0;
    }
    bench::Options options;
    const std::string wrong = parse(*mode, std::span(arguments).subspan(1), options);
    if (!wrong.empty()) {
        return usage(wrong);
    }
    return mode->run(options);
}
