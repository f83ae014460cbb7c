// The benchmark's command line: the values of each kind of option, each
// kind of mistake named, --list and the parsing agreeing on every mode and
// option, and the program's exit status 2 on a wrong command line.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench.h"
#include "command_line.h"
#include "process.h"

namespace {

using Arguments = std::vector<std::string>;

// Puts a command line into failure messages. Nothing is quoted, so the one argument "b=exec x=1"
// looks like two.
std::string joined(const Arguments& arguments)
{
    std::string line;
    for (const std::string& argument : arguments) {
        line += (line.empty() ? "" : " ") + argument;
    }
    return line;
}

// Shows both sides when two Options differ. The comparison itself is Options' own operator==, so a
// field added there and not here could fail a test with two descriptions that read the same.
std::string described(const bench::Options& options)
{
    std::ostringstream out;
    out << options.route << " rounds " << options.rounds << (options.suspended ? " suspended" : "") << " read "
        << options.read_frames << " neighbour " << options.neighbour_frames << " latency "
        << options.sink_latency_ms << (options.each ? " each" : "") << (options.verbose ? " verbose" : "");
    for (const bench::Program& program : options.programs) {
        out << " " << program.name << "=" << program.command;
    }
    return out.str();
}

// The text that bench::list writes in this process: read for its claims by two tests, and compared
// with the program's own output by another.
std::string listed()
{
    std::ostringstream out;
    bench::list(out);
    return out.str();
}

struct Valid {
    Arguments arguments;
    // Designated initializers name what the arguments change; the rest keeps the defaults of
    // bench.h.
    bench::Options options;
};

// Compares the whole of Options, so an option that also disturbed a field not its own would fail
// here.
TEST(CommandLine, TakesEachKindOfValue)
{
    const std::vector<bench::Program> one{{"a", "true"}};
    // The long numbers are the greatest that a 32-bit int, a 32-bit unsigned and a 64-bit size_t
    // hold, each one accepted. 007 shows that leading zeros are decimal, and b=exec x=1 that the
    // first equals sign alone splits a program.
    const Valid cases[] = {
        {{"lines", "a=true"}, {.programs = one}},
        {{"lines", "--route=none", "--rounds=1", "a=true", "b=exec x=1"},
         {.route = "none", .rounds = 1, .programs = {{"a", "true"}, {"b", "exec x=1"}}}},
        {{"lines", "--suspended", "--route=pulseaudio", "a=true"}, {.suspended = true, .programs = one}},
        {{"heard", "--route=pipewire-alsa", "--rounds=2147483647", "--read-frames=18446744073709551615",
          "--sink-latency=4294967295", "--each", "a=true"},
         {.route = "pipewire-alsa",
          .rounds = 2147483647,
          .read_frames = 18446744073709551615U,
          .sink_latency_ms = 4294967295U,
          .each = true,
          .programs = one}},
        {{"damage", "--route=pipewire-pulse", "--neighbour=128", "--verbose", "--rounds=007", "a=true"},
         {.route = "pipewire-pulse", .rounds = 7, .neighbour_frames = 128, .verbose = true, .programs = one}},
        {{"lag", "--read-frames=2048"}, {.read_frames = 2048}},
        {{"floor"}, {}},
    };
    for (const Valid& valid : cases) {
        const bench::Command command = bench::parse(valid.arguments);
        // EXPECT and not ASSERT, so that one failing case does not hide those after it.
        EXPECT_EQ(command.action, bench::Command::Action::run) << joined(valid.arguments) << ": " << command.wrong;
        EXPECT_TRUE(command.options == valid.options)
            << joined(valid.arguments) << ": " << described(command.options) << ", not "
            << described(valid.options);
    }
}

struct Wrong {
    Arguments arguments;
    // The full text, so a change of wording in command_line.cpp must be made here too.
    const char* why;
};

// parse stops at the first mistake, and a case may hold a second: heard --bogus also lacks a
// program, but is told of the option, because a missing program is looked for after all the
// arguments are read.
TEST(CommandLine, NamesWhatIsWrong)
{
    // Numbers just past a limit, such as 2147483648 and 4294967296, pair with the greatest values
    // accepted in the test above. The --sink-latency=200 case names no route and fails because the
    // default one is pulseaudio.
    const Wrong cases[] = {
        {{}, "no mode (--list names them)"},
        {{"louder"}, "no mode named louder (--list names them)"},
        {{"--list", "lines"}, "no mode named --list (--list names them)"},
        // a number out of its field's range, or not one
        {{"lines", "--rounds=99999999999999999999", "a=true"},
         "--rounds=99999999999999999999: not a number from 1 to 2147483647"},
        {{"lines", "--rounds=2147483648", "a=true"}, "--rounds=2147483648: not a number from 1 to 2147483647"},
        {{"lines", "--rounds=0", "a=true"}, "--rounds=0: not a number from 1 to 2147483647"},
        {{"lines", "--rounds=-3", "a=true"}, "--rounds=-3: not a number from 1 to 2147483647"},
        {{"lines", "--rounds=+3", "a=true"}, "--rounds=+3: not a number from 1 to 2147483647"},
        {{"lines", "--rounds=3x", "a=true"}, "--rounds=3x: not a number from 1 to 2147483647"},
        {{"lag", "--read-frames=18446744073709551616"},
         "--read-frames=18446744073709551616: not a number from 1 to 18446744073709551615"},
        {{"damage", "--neighbour=4294967296", "a=true"},
         "--neighbour=4294967296: not a number from 1 to 4294967295"},
        // a value missing, or one given to a flag
        {{"lines", "--rounds", "a=true"}, "--rounds needs a value: --rounds=N"},
        {{"heard", "--sink-latency=", "a=true"}, "--sink-latency needs a value: --sink-latency=MS"},
        {{"lines", "--route", "a=true"},
         "--route needs a value: --route=pulseaudio|pipewire-pulse|pipewire-alsa|none"},
        {{"heard", "--each=yes", "a=true"}, "--each takes no value: --each=yes"},
        {{"damage", "--verbose=", "a=true"}, "--verbose takes no value: --verbose="},
        // an option that none takes, or that the mode does not
        {{"heard", "--bogus"}, "no option --bogus"},
        {{"heard", "--bogus=1", "a=true"}, "no option --bogus"},
        {{"heard", "--suspended", "a=true"}, "heard takes no --suspended"},
        {{"floor", "--rounds=2"}, "floor takes no --rounds"},
        // a route by a name that the mode does not know
        {{"lines", "--route=alsa", "a=true"}, "no route named alsa"},
        {{"heard", "--route=none", "a=true"}, "no route named none"},
        // the programs
        {{"lines"}, "lines needs a NAME=COMMAND to time"},
        {{"lines", "=true"}, "not a NAME=COMMAND for lines: =true"},
        {{"lines", "true"}, "not a NAME=COMMAND for lines: true"},
        {{"lag", "a=true"}, "not a NAME=COMMAND for lag: a=true"},
        // options that hold only through one kind of server
        {{"lines", "--route=pipewire-pulse", "--suspended", "a=true"}, "--suspended is PulseAudio's"},
        {{"heard", "--sink-latency=200", "a=true"}, "a neighbour and a slow sink are PipeWire's"},
        {{"lines", "--route=none", "--neighbour=128", "a=true"}, "a neighbour and a slow sink are PipeWire's"},
    };
    for (const Wrong& wrong : cases) {
        const bench::Command command = bench::parse(wrong.arguments);
        // The action is checked beside the text, since main and other callers can tell a mistake
        // by either.
        EXPECT_EQ(command.action, bench::Command::Action::wrong) << joined(wrong.arguments);
        EXPECT_EQ(command.wrong, wrong.why) << joined(wrong.arguments);
    }
}

// What --list says: each mode's options (and whether programs follow), and
// the help's lines, by option.
struct Listing {
    // A mode without options still has its key, with an empty set, so the keys are all the modes
    // listed.
    std::map<std::string, std::set<std::string>> options_of_mode;
    std::set<std::string> modes_with_programs;
    // The whole line, under the option's bare name, so that a test can look at how it ends.
    std::map<std::string, std::string> help;
};

// Reads the text by how each line begins: two dashes for a line of help, the indented prefix for a
// mode's options, and anything else that is not empty for a mode. An options line does not name
// its mode, so `mode` carries the name over from the line before.
Listing read_listing(const std::string& text)
{
    Listing listing;
    std::istringstream lines(text);
    std::string mode;
    for (std::string line; std::getline(lines, line);) {
        const std::string options_prefix = "        options: ";
        if (line.starts_with("--")) {
            // Cut at the first equals sign or space, whichever comes first: "--rounds=N" and a
            // padded "--each" both give the bare name.
            listing.help[line.substr(0, line.find_first_of("= "))] = line;
        } else if (line.starts_with(options_prefix)) {
            listing.options_of_mode.try_emplace(mode); // a mode may take none
            std::istringstream words(line.substr(options_prefix.size()));
            for (std::string word; words >> word;) {
                // The comma comes before "then NAME=COMMAND...", so it marks a mode that takes
                // programs. It must come off before the word is stored, or "--neighbour," would
                // match no option.
                if (word.ends_with(",")) {
                    listing.modes_with_programs.insert(mode);
                    word.pop_back();
                }
                // Passes over "none", "then" and "NAME=COMMAND...", which are no options.
                if (word.starts_with("--")) {
                    listing.options_of_mode[mode].insert(word);
                }
            }
        } else if (!line.empty()) {
            // The name ends at the first space of its padding.
            mode = line.substr(0, line.find(' '));
        }
    }
    return listing;
}

// Each option with a value that holds, and what it needs beside it.
const std::map<std::string, Arguments> sample_of_option = {
    {"--route", {"--route=pipewire-pulse"}},
    {"--rounds", {"--rounds=2"}},
    {"--suspended", {"--suspended"}},
    {"--neighbour", {"--neighbour=128", "--route=pipewire-pulse"}},
    {"--read-frames", {"--read-frames=2048"}},
    {"--sink-latency", {"--sink-latency=200", "--route=pipewire-pulse"}},
    {"--each", {"--each"}},
    {"--verbose", {"--verbose"}},
};

// The same words as parse_option's refusal, so that the test below can tell it from any other
// mistake.
std::string refusal(const std::string& mode, const std::string& option)
{
    return mode + " takes no " + option;
}

// Takes what --list says as the claim and tries it on parse, for each of the five modes with each
// of the eight options. A pair must either run or be refused by name, so the help and the parser
// cannot drift apart unseen.
TEST(CommandLine, ListAndParsingAgreeOnEveryModeAndOption)
{
    const Listing listing = read_listing(listed());
    std::set<std::string> modes;
    for (const auto& [mode, options] : listing.options_of_mode) {
        modes.insert(mode);
    }
    // Stops the test if the listing was misread, since the loops below run over it and would pass
    // with nothing to check.
    ASSERT_EQ(modes, (std::set<std::string>{"damage", "floor", "heard", "lag", "lines"})) << listed();
    std::set<std::string> sampled;
    for (const auto& [option, sample] : sample_of_option) {
        sampled.insert(option);
    }
    std::set<std::string> helped;
    for (const auto& [option, line] : listing.help) {
        helped.insert(option);
    }
    // Compares both ways: an option added to the table fails until it has a sample, and a sample
    // fails once its option is gone.
    ASSERT_EQ(helped, sampled) << "each option has a line of help, and a sample here";
    for (const auto& [mode, options] : listing.options_of_mode) {
        const bool programs = listing.modes_with_programs.contains(mode);
        EXPECT_EQ(bench::parse(Arguments{mode, "--header"}).action, bench::Command::Action::header) << mode;
        // The least that should run: the mode alone, or with one program where programs follow.
        Arguments bare{mode};
        if (programs) {
            bare.emplace_back("a=true");
        }
        EXPECT_EQ(bench::parse(bare).action, bench::Command::Action::run) << joined(bare);
        if (!programs) {
            EXPECT_EQ(bench::parse(Arguments{mode, "a=true"}).wrong, "not a NAME=COMMAND for " + mode + ": a=true");
        }
        for (const auto& [option, sample] : sample_of_option) {
            Arguments arguments{mode};
            // The option under test comes first in its sample, before any --route it needs. So
            // lag, which takes neither, is refused for --neighbour and not for --route.
            arguments.insert(arguments.end(), sample.begin(), sample.end());
            if (programs) {
                arguments.emplace_back("a=true");
            }
            const bench::Command command = bench::parse(arguments);
            if (options.contains(option)) {
                EXPECT_EQ(command.action, bench::Command::Action::run)
                    << joined(arguments) << ": " << command.wrong;
            } else {
                // wrong is empty when the parse succeeds, so an option taken but not listed fails
                // here too.
                EXPECT_EQ(command.wrong, refusal(mode, option)) << joined(arguments);
            }
        }
    }
}

// The expected numbers come from a fresh Options{}, so changing a default in bench.h needs no
// change here. Looking at the end of the line suffices, as list puts the default last.
TEST(CommandLine, ListShowsTheDefaults)
{
    const Listing listing = read_listing(listed());
    EXPECT_TRUE(listing.help.at("--rounds").ends_with(" (" + std::to_string(bench::Options{}.rounds) + ")"))
        << listing.help.at("--rounds");
    EXPECT_TRUE(
        listing.help.at("--read-frames").ends_with(" (" + std::to_string(bench::Options{}.read_frames) + ")"))
        << listing.help.at("--read-frames");
    // 0 is none: no neighbour, a quick sink
    EXPECT_FALSE(listing.help.at("--neighbour").ends_with(" (0)")) << listing.help.at("--neighbour");
    EXPECT_FALSE(listing.help.at("--sink-latency").ends_with(" (0)")) << listing.help.at("--sink-latency");
}

// One run of the built program, where the tests above call parse directly.
struct Call {
    Arguments arguments;
    int exit_status;
    const char* first_error_line; // nullptr: nothing on standard error
};

// Covers what parse alone cannot show: the exit status, the program's name before the reason, and
// which stream each text goes to.
TEST(CommandLine, ProgramExitsWith2AndSaysWhy)
{
    const Call cases[] = {
        {{"lines", "--rounds=99999999999999999999"},
         2,
         "countdown-bench: --rounds=99999999999999999999: not a number from 1 to 2147483647"},
        {{"heard", "--bogus"}, 2, "countdown-bench: no option --bogus"},
        {{"heard", "--read-frames", "a=true"}, 2, "countdown-bench: --read-frames needs a value: --read-frames=N"},
        {{}, 2, "countdown-bench: no mode (--list names them)"},
        {{"lag", "--header"}, 0, nullptr},
    };
    for (const Call& call : cases) {
        const test::Outcome outcome = test::run(PROGRAM_PATH, {.arguments = call.arguments});
        EXPECT_EQ(outcome.exit_status, call.exit_status) << joined(call.arguments);
        // The call that succeeds: its output is left alone, but standard error must be empty.
        if (call.first_error_line == nullptr) {
            EXPECT_EQ(outcome.err, "") << joined(call.arguments);
            continue;
        }
        // Nothing may reach standard output on a mistake, so that a script collecting figures gets
        // none.
        EXPECT_EQ(outcome.out, "") << joined(call.arguments);
        // Without a newline this takes the whole text, and the check for the usage below then
        // fails on an empty rest.
        const std::string first_line = outcome.err.substr(0, outcome.err.find('\n'));
        EXPECT_EQ(first_line, call.first_error_line);
        // The rest begins with the newline that ended the reason, so the usage must be on the very
        // next line.
        EXPECT_TRUE(outcome.err.substr(first_line.size()).starts_with("\nusage: countdown-bench ")) << outcome.err;
    }
}

TEST(CommandLine, ProgramListsTheTables)
{
    const test::Outcome outcome = test::run(PROGRAM_PATH, {.arguments = {"--list"}});
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.err, "");
    // Compared with the text made in this process, so the program must print the list and nothing
    // around it.
    EXPECT_EQ(outcome.out, listed());
    const test::Outcome header = test::run(PROGRAM_PATH, {.arguments = {"heard", "--header"}});
    EXPECT_EQ(header.exit_status, 0);
    // heard has a header function in its table row; lag, in the test above, has none and still
    // exits with 0.
    EXPECT_NE(header.out, "");
}

} // namespace
