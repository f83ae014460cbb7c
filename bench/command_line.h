// The benchmark's command line, read from two tables (command_line.cpp):
// its options, each written once, and its modes, each naming the options
// it takes.  The parsing, each mode's options and --list all come from them.
// Usage: countdown-bench --list
//        countdown-bench MODE --header
//        countdown-bench MODE [--route=R] [--rounds=N] [OPTION...] [NAME=COMMAND...]
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "bench.h"

namespace bench {

struct Mode;

// What a command line asks for, or why it is wrong.
struct Command {
    enum class Action { list, header, run, wrong };
    Action action = Action::wrong;
    const Mode* mode = nullptr; // for a header or a run
    Options options{}; // for a run
    std::string wrong{}; // why the arguments ask for nothing, for Action::wrong
};

// The command given by the arguments that follow the program's name.
Command parse(std::span<const std::string> arguments);

// The modes and options, for --list.
void list(std::ostream& out);

// A mode's figures, or why it has none, and its exit status.
int run(const Command& command);

// A mode's table's columns; nothing for a mode that prints no table.
void print_header(const Command& command);

} // namespace bench
