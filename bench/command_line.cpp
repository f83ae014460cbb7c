/*
 * Turns the arguments into a Command through two constexpr tables, then lists, runs or prints a
 * header from the same tables. parse finds the mode first and hands the rest to parse_options,
 * which writes each value into an Options through the member pointer in its table row. The parsing
 * helpers return a string: empty for success, else the reason, and the first reason ends the
 * parsing. An OptionSet ties the tables together by position, its entry i speaking of row i of the
 * options. A Command points into the table of modes, which lasts as long as the program.
 */
#include "command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <initializer_list>
#include <iomanip>
#include <ios>
#include <limits>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

#include "bench.h"

namespace bench {
namespace {

// Where an option's value goes, which says what it takes: a flag sets a
// bool, a route names a server, and a number is above 0 and fits its field.
using Field = std::variant<bool Options::*, std::string Options::*, int Options::*, unsigned Options::*,
                           std::size_t Options::*>;

struct Option {
    std::string_view name; // --NAME
    std::string_view value; // --NAME=VALUE as the help shows it; empty for a flag
    std::string_view meaning; // to which --list adds a number's default, unless it is 0
    // A pointer to a member and not to an object, so one row serves both to write the options
    // being parsed and to read the default out of a fresh Options{}.
    Field field;
};

// The order of the rows is that of --list and of the entries in an OptionSet. Rows can be added or
// moved freely, since the sets are sized and filled from this table by name at compile time.
constexpr std::array option_table{
    Option{"--route", "pulseaudio|pipewire-pulse|pipewire-alsa|none",
           "the private sound server, or no sound device (lines only)", &Options::route},
    Option{"--rounds", "N", "each program runs once a round, in turn", &Options::rounds},
    Option{"--suspended", "", "the sink suspended for the runs (PulseAudio)", &Options::suspended},
    Option{"--neighbour", "FRAMES", "a neighbour client holds the PipeWire graph at FRAMES a cycle",
           &Options::neighbour_frames},
    Option{"--read-frames", "N",
           "each recorder reads N frames at a time, and asks the graph for that as its cycle: 240 gives 128",
           &Options::read_frames},
    Option{"--sink-latency", "MS", "through a slow sink that reports MS of latency (PipeWire)",
           &Options::sink_latency_ms},
    Option{"--each", "", "each tone's figures too", &Options::each},
    Option{"--verbose", "", "what was wrong with each damaged tone", &Options::verbose},
};

// Whether a mode takes each option, in the table's order.
using OptionSet = std::array<bool, option_table.size()>;

// The options named, each checked against the table as the program compiles.
consteval OptionSet taking(std::initializer_list<std::string_view> names)
{
    // All false at first, so the empty list that floor gives leaves a mode with no options.
    OptionSet set{};
    for (const std::string_view name : names) {
        const auto* option = std::ranges::find(option_table, name, &Option::name);
        if (option == option_table.end()) {
            // A throw cannot be part of a constant evaluation, so a misspelt name in the table of
            // modes stops the build here.
            throw std::invalid_argument("no such option");
        }
        // The distance from the table's start is the entry: --neighbour, the fourth row, sets
        // entry 3.
        set.at(static_cast<std::size_t>(option - option_table.begin())) = true;
    }
    return set;
}

} // namespace

// Outside the unnamed namespace because command_line.h declares bench::Mode for Command's pointer.
// Code that has the header alone sees an incomplete type, and so goes through run and
// print_header.
struct Mode {
    std::string_view name;
    std::string_view what;
    OptionSet takes;
    bool takes_programs; // then NAME=COMMAND...
    int (*run)(const Options&);
    void (*header)(); // null for a mode that prints no table
};

namespace {

constexpr std::array modes{
    Mode{"lines", "the lines alone, timed from outside as they reach a pipe: medians (ms) beyond nominal",
         taking({"--route", "--rounds", "--suspended", "--neighbour"}), true, run_lines, lines_header},
    Mode{"heard",
         "the lines against what the sink plays, by a recorder of its monitor (and through PipeWire one on "
         "the graph's clock), with the CPU time, peak memory and context switches of a run",
         taking({"--route", "--rounds", "--read-frames", "--sink-latency", "--each"}), true, run_heard,
         heard_header},
    Mode{"damage", "the tones recorded damaged (missing, cut, or with a hole), runs taking turns on one server",
         taking({"--route", "--rounds", "--neighbour", "--verbose"}), true, run_damage, nullptr},
    Mode{"lag", "how many cycles after a PipeWire client plays a sample the sink's monitor gives it back",
         taking({"--read-frames"}), false, run_lag, nullptr},
    Mode{"floor", "the countdown's lines and pauses alone, no tones: a program to time as the floor", taking({}),
         false, run_floor, nullptr},
};

// The number above 0 that `value` spells in digits alone, if it is one
// that a Number holds.
template <typename Number>
std::optional<Number> number_in(std::string_view value)
{
    const std::string digits(value);
    const char* const end = digits.data() + digits.size();
    Number number{};
    const auto [last, error] = std::from_chars(digits.data(), end, number);
    // Each test refuses something of its own: the digits test a minus sign, which from_chars
    // accepts for an int; the error an empty value or one too big for Number, such as 2147483648
    // for a 32-bit int. Leading zeros pass, so 007 is 7.
    if (digits.find_first_not_of("0123456789") != std::string::npos || error != std::errc{} || last != end ||
        number == 0) {
        return std::nullopt;
    }
    return number;
}

// A route by its name, or none, no sound device, for the lines alone.
bool known_route(const Mode& mode, std::string_view value)
{
    // The mode is known here by its name, so renaming "lines" in the table would take the route
    // none away from it.
    return route_named(std::string(value)) || (value == "none" && mode.name == "lines");
}

// An --OPTION[=VALUE] that the mode takes, or why it is wrong.
std::string parse_option(const Mode& mode, std::string_view argument, Options& options)
{
    // The first equals sign splits the argument; without one, substr takes the whole argument as
    // the name.
    const std::size_t equals = argument.find('=');
    const std::string name(argument.substr(0, equals));
    const auto* option = std::ranges::find(option_table, name, &Option::name);
    if (option == option_table.end()) {
        return "no option " + name;
    }
    // Comes after the search of the table, so that the index is in range and an option unknown to
    // all modes is told apart from one that this mode does not take.
    if (!mode.takes.at(static_cast<std::size_t>(option - option_table.begin()))) {
        return std::string(mode.name) + " takes no " + name;
    }
    const std::string_view value = equals == std::string_view::npos ? "" : argument.substr(equals + 1);
    // The lambda is compiled once for each type of field, and if constexpr keeps out the branches
    // whose assignment would not compile for that type. A new kind of field needs its place in
    // Field and a branch here.
    return std::visit(
        [&](auto field) -> std::string {
            using Value = std::remove_reference_t<decltype(options.*field)>;
            if constexpr (std::is_same_v<Value, bool>) {
                // Judged by the equals sign, not the value: --verbose= has an empty value just as
                // --verbose has, yet is refused.
                if (equals != std::string_view::npos) {
                    return name + " takes no value: " + std::string(argument);
                }
                options.*field = true;
            } else if (value.empty()) {
                // Reached by --rounds and --rounds= alike; both are answered with --rounds=N, the
                // N from the table.
                return name + " needs a value: " + name + "=" + std::string(option->value);
            } else if constexpr (std::is_same_v<Value, std::string>) {
                // Any string field is held to be a route, so a string option of another kind would
                // need a branch of its own.
                if (!known_route(mode, value)) {
                    return "no route named " + std::string(value);
                }
                options.*field = value;
            } else {
                const std::optional<Value> number = number_in<Value>(value);
                if (!number) {
                    return std::string(argument) + ": not a number from 1 to " +
                           std::to_string(std::numeric_limits<Value>::max());
                }
                // Written at once, so when an option is repeated the last one holds: --rounds=2
                // --rounds=3 leaves 3.
                options.*field = *number;
            }
            return "";
        },
        option->field);
}

// A NAME=COMMAND, or why it is none.
std::string parse_program(const Mode& mode, const std::string& argument, Options& options)
{
    const std::size_t equals = argument.find('=');
    if (!mode.takes_programs || equals == std::string::npos || equals == 0) {
        return "not a NAME=COMMAND for " + std::string(mode.name) + ": " + argument;
    }
    // Split at the first equals sign, so the command may hold more of them: b=exec x=1 is the
    // program b that runs "exec x=1". The programs keep their order, and a repeated name adds
    // another entry.
    options.programs.push_back({argument.substr(0, equals), argument.substr(equals + 1)});
    return "";
}

// The options and programs, or why they are wrong for the mode.
std::string parse_options(const Mode& mode, std::span<const std::string> arguments, Options& options)
{
    // Options and programs may be mixed in any order, as the leading dashes alone tell them apart.
    for (const std::string& argument : arguments) {
        std::string wrong = argument.starts_with("--") ? parse_option(mode, argument, options)
                                                       : parse_program(mode, argument, options);
        if (!wrong.empty()) {
            return wrong;
        }
    }
    // The rules that span several arguments wait until all are read, so that --suspended may stand
    // before or after its --route.
    if (mode.takes_programs && options.programs.empty()) {
        return std::string(mode.name) + " needs a NAME=COMMAND to time";
    }
    if (options.suspended && options.route != "pulseaudio") {
        return "--suspended is PulseAudio's";
    }
    // Nonzero means that the option was given, since number_in refuses 0. The prefix covers both
    // PipeWire routes.
    if ((options.neighbour_frames != 0 || options.sink_latency_ms != 0) && !options.route.starts_with("pipewire")) {
        return "a neighbour and a slow sink are PipeWire's";
    }
    return "";
}

// What the table says of a number's default: nothing for 0, which is none.
std::string default_of(const Field& field)
{
    return std::visit(
        [](auto member) -> std::string {
            using Value = std::remove_reference_t<decltype(Options{}.*member)>;
            // bool counts as an integral type, so it is excluded by name to keep flags out of the
            // numbers.
            if constexpr (std::is_integral_v<Value> && !std::is_same_v<Value, bool>) {
                const Value value = Options{}.*member;
                return value == 0 ? "" : " (" + std::to_string(value) + ")";
            } else {
                return "";
            }
        },
        field);
}

} // namespace

Command parse(std::span<const std::string> arguments)
{
    // Counts when it stands alone; with anything after it, --list is looked up as a mode and
    // refused.
    if (arguments.size() == 1 && arguments[0] == "--list") {
        return {.action = Command::Action::list};
    }
    if (arguments.empty()) {
        // The action stays at its default, wrong.
        return {.wrong = "no mode (--list names them)"};
    }
    const auto* mode = std::ranges::find(modes, arguments[0], &Mode::name);
    if (mode == modes.end()) {
        return {.wrong = "no mode named " + arguments[0] + " (--list names them)"};
    }
    // Comes before the options are parsed, so no program is needed for a header. In any other
    // position --header is refused as an unknown option.
    if (arguments.size() == 2 && arguments[1] == "--header") {
        return {.action = Command::Action::header, .mode = mode};
    }
    Command command{.action = Command::Action::run, .mode = mode};
    // On a mistake the options read before it stay set, so they mean something only when the
    // action is run.
    command.wrong = parse_options(*mode, arguments.subspan(1), command.options);
    if (!command.wrong.empty()) {
        command.action = Command::Action::wrong;
    }
    return command;
}

void list(std::ostream& out)
{
    for (const Mode& mode : modes) {
        // setw holds for the next item alone, so the second one pads an empty string to indent the
        // options by eight spaces. The test's read_listing looks for that indent.
        out << std::left << std::setw(8) << mode.name << mode.what << "\n"
            << std::setw(8) << ""
            << "options:";
        bool none = true;
        for (std::size_t i = 0; i < option_table.size(); ++i) {
            if (mode.takes.at(i)) {
                out << " " << option_table.at(i).name;
                none = false;
            }
        }
        // The comma lands right after the last option, as in "--neighbour, then NAME=COMMAND...",
        // and the test reads it as the sign that programs follow.
        out << (none ? " none" : "") << (mode.takes_programs ? ", then NAME=COMMAND..." : "") << "\n";
    }
    out << "\n";
    for (const Option& option : option_table) {
        const std::string usage =
            std::string(option.name) + (option.value.empty() ? "" : "=") + std::string(option.value);
        // 18 is the length of --neighbour=FRAMES. The longer --route usage is printed whole and
        // pushes its meaning to the right.
        out << std::left << std::setw(18) << usage << " " << option.meaning << default_of(option.field) << "\n";
    }
}

int run(const Command& command)
{
    // Needs a Command whose action is run: mode is null for --list and when no mode was found.
    return command.mode->run(command.options);
}

void print_header(const Command& command)
{
    if (command.mode->header != nullptr) {
        command.mode->header();
    }
}

} // namespace bench
