// The benchmark: one program, whose first argument is its mode, over a
// table of them (command_line.h; --list prints it).
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const bench::Command command = bench::parse(arguments);
    if (command.action == bench::Command::Action::list) {
        bench::list(std::cout);
        return 0;
    }
    if (command.action == bench::Command::Action::header) {
        bench::print_header(command);
        return 0;
    }
    if (command.action == bench::Command::Action::run) {
        return bench::run(command);
    }
    std::cerr << "countdown-bench: " << command.wrong
              << "\nusage: countdown-bench --list | MODE --header | MODE [OPTION...] [NAME=COMMAND...]\n";
    return 2;
}
