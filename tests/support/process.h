// Runs a program as a child process with chosen standard streams and reports
// what it wrote, how it ended and how long it took.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace test {

enum class Output {
    pipe, // read everything until the program ends
    pipe_closed_early, // the reader goes away after the first line
    closed, // descriptor 1 closed at start
    full_device, // /dev/full: every write fails with ENOSPC
    // A pipe that the parent made non-blocking and filled before the start,
    // and reads from only once the program's first write has met it; what
    // it held is not in `out`.
    nonblocking_full_pipe,
};

enum class Input { null_device, closed, text };

struct Launch {
    std::vector<std::string> arguments{}; // after the program name
    std::optional<std::vector<std::string>> environment{}; // the parent's if unset
    Output output = Output::pipe;
    Input input = Input::null_device;
    std::string input_text{};
    // Runs on a thread of its own while the program runs, given its pid;
    // `ended` turns true when the program has ended.  What it throws, run()
    // throws once the program has ended.
    std::function<void(int pid, const std::atomic<bool>& ended)> meanwhile{};
    // Called on run()'s thread as each line of standard output ends, with
    // the count of lines so far: for a `meanwhile` that waits for a line.
    std::function<void(std::size_t lines)> on_line{};
    // Past it the program and its process group are killed, and run() throws.
    std::chrono::seconds deadline{90};
};

struct Outcome {
    std::string out;
    std::string err;
    int exit_status = -1; // set when the program exited
    int signal = 0; // set when a signal ended it
    double seconds = 0; // start to exit
    std::vector<double> line_seconds; // start to each line end on the pipe
    std::chrono::steady_clock::time_point started{}; // the start those count from
    rusage usage{}; // the program's, with its children's that it waited for
};

Outcome run(const std::string& program, const Launch& launch = {});

// User and system time of a usage, in seconds.
double cpu_seconds(const rusage& usage);

// For a `meanwhile`: sleeps until `when`, unless the program ends first;
// true when it is still running.
bool wait_until(std::chrono::steady_clock::time_point when, const std::atomic<bool>& ended);

} // namespace test
