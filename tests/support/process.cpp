#include "process.h"

#include "spawn.h"
#include "wait.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void close_fd(int& fd)
{
    if (fd != -1) {
        close(fd);
        fd = -1;
    }
}

// Both ends are closed with it, whatever leaves the scope.
struct Pipe {
    int read_end = -1;
    int write_end = -1;

    Pipe()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        read_end = fds[0];
        write_end = fds[1];
    }
    ~Pipe()
    {
        close_fd(read_end);
        close_fd(write_end);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

std::array<int, 3> child_streams(const Launch& launch, const Pipe& in, const Pipe& out, const Pipe& err)
{
    std::array<int, 3> streams{-1, -1, err.write_end};
    switch (launch.input) {
    case Input::closed: break;
    case Input::null_device: streams[0] = open_in_child("/dev/null", O_RDONLY); break;
    case Input::text: streams[0] = in.read_end; break;
    }
    switch (launch.output) {
    case Output::pipe:
    case Output::pipe_closed_early:
    case Output::nonblocking_full_pipe: streams[1] = out.write_end; break;
    case Output::closed: break;
    case Output::full_device: streams[1] = open_in_child("/dev/full", O_WRONLY); break;
    }
    return streams;
}

// The `meanwhile` of a run on a thread of its own, ended and joined on every
// way out of run(), a throw included.  What it throws is thrown again by
// run(): a failed helper fails the test rather than aborting the binary.
class Meanwhile {
public:
    Meanwhile(const Launch& launch, int pid)
    {
        if (launch.meanwhile) {
            thread_ = std::thread([this, &launch, pid] {
                try {
                    launch.meanwhile(pid, ended_);
                } catch (...) {
                    thrown_ = std::current_exception();
                }
            });
        }
    }
    ~Meanwhile()
    {
        join();
    }
    Meanwhile(const Meanwhile&) = delete;
    Meanwhile& operator=(const Meanwhile&) = delete;

    void join()
    {
        ended_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    void rethrow() const
    {
        if (thrown_) {
            std::rethrow_exception(thrown_);
        }
    }

private:
    std::atomic<bool> ended_ = false;
    std::exception_ptr thrown_;
    std::thread thread_;
};

// Fills a pipe that takes no more without blocking; gives how much it took.
std::size_t fill_nonblocking(int fd)
{
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == -1) {
        throw std::runtime_error("fcntl failed");
    }
    const std::string filler(4096, 'x');
    std::size_t filled = 0;
    for (;;) {
        const ssize_t n = write(fd, filler.data(), filler.size());
        if (n <= 0) {
            return filled;
        }
        filled += static_cast<std::size_t>(n);
    }
}

// The child, when it started, and when it is to be killed.
struct Child {
    int pid = 0;
    Clock::time_point start;
    Clock::time_point deadline;
};

// Appends what was read from `fd` to `outcome`, the time of each line end
// on standard output too; closes it at its end, or at a line's where told.
void take_read(int& fd, bool is_out, Outcome& outcome, Clock::time_point start, bool close_after_line,
               const std::function<void(std::size_t)>& on_line)
{
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    bool line_ended = false;
    if (n > 0) {
        (is_out ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
        const double now = seconds_since(start);
        for (ssize_t k = 0; is_out && k < n; ++k) {
            if (buffer[k] == '\n') {
                outcome.line_seconds.push_back(now);
                line_ended = true;
                if (on_line) {
                    on_line(outcome.line_seconds.size());
                }
            }
        }
    }
    if (n <= 0 || (line_ended && close_after_line)) {
        close_fd(fd);
    }
}

// Reads both streams until the child closes them; false where its deadline
// came first, and it was killed.
bool read_until_closed(Outcome& outcome, int& out_fd, int& err_fd, const Child& child, const Launch& launch)
{
    const bool close_after_line = launch.output == Output::pipe_closed_early;
    while (out_fd != -1 || err_fd != -1) {
        pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(child.deadline - Clock::now()).count();
        if (left <= 0) {
            // What it keeps open may be held by a child of its own, too.
            kill_group(child.pid);
            return false;
        }
        if (poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000))) == -1) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        if (fds[0].revents != 0) {
            take_read(out_fd, true, outcome, child.start, close_after_line, launch.on_line);
        }
        if (fds[1].revents != 0) {
            take_read(err_fd, false, outcome, child.start, false, {});
        }
    }
    return true;
}

// The write calls that a thread has made, those that wrote nothing too, as
// its `io` file in /proc counts them; 0 where it cannot be read.
long writes_made(const std::string& io_path)
{
    std::ifstream io(io_path);
    std::string key;
    long count = 0;
    while (io >> key >> count) {
        if (key == "syscw:") {
            return count;
        }
    }
    return 0;
}

// The child has ended, and is left to be reaped.
bool has_ended(int pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits, within the child's deadline, until its main thread's first write
// (the program's first line) has met the full pipe, or the child has ended:
// empty then, else what was waited for.
std::string wait_for_first_write(const Child& child)
{
    const std::string task = std::to_string(child.pid);
    const std::string io_path = "/proc/" + task + "/task/" + task + "/io";
    return poll_until(std::chrono::ceil<std::chrono::milliseconds>(child.deadline - Clock::now()),
                      "its first write, into the full pipe (syscw in " + io_path + ")",
                      [&] { return writes_made(io_path) > 0 || has_ended(child.pid); });
}

// Waits for the child to end, killing it at its deadline; its wait status.
int reap(const Child& child, bool& killed, rusage& usage)
{
    int status = 0;
    for (;;) {
        const int waited = wait4(child.pid, &status, killed ? 0 : WNOHANG, &usage);
        if (waited == child.pid || (waited == -1 && errno != EINTR)) {
            return status;
        }
        if (waited == 0 && Clock::now() >= child.deadline) {
            kill_group(child.pid);
            killed = true;
        } else if (waited == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

} // namespace

Outcome run(const std::string& program, const Launch& launch)
{
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv = c_strings(argv_strings);

    std::vector<std::string> env_strings = launch.environment.value_or(std::vector<std::string>{});
    std::vector<char*> env_pointers = c_strings(env_strings);

    Pipe in;
    Pipe out;
    Pipe err;
    const std::size_t filled = launch.output == Output::nonblocking_full_pipe ? fill_nonblocking(out.write_end) : 0;

    const auto start = Clock::now();
    const auto pid = fork();
    if (pid == -1) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        exec_child(child_streams(launch, in, out, err), argv.data(),
                   launch.environment ? env_pointers.data() : environ);
    }

    close_fd(in.read_end);
    close_fd(out.write_end);
    close_fd(err.write_end);
    if (launch.input == Input::text) {
        // Small enough for the pipe's buffer, so this cannot block.
        [[maybe_unused]] const ssize_t n = write(in.write_end, launch.input_text.data(), launch.input_text.size());
    }
    close_fd(in.write_end);

    Meanwhile meanwhile(launch, pid);
    const Child child{.pid = pid, .start = start, .deadline = start + launch.deadline};
    // Read from only once the program's first line has met the full pipe.
    const std::string unwritten = filled > 0 ? wait_for_first_write(child) : "";
    if (!unwritten.empty()) {
        kill_group(pid);
    }

    Outcome outcome;
    outcome.started = start;
    bool killed = !unwritten.empty() || !read_until_closed(outcome, out.read_end, err.read_end, child, launch);
    outcome.out.erase(0, filled);
    const int status = reap(child, killed, outcome.usage);
    outcome.seconds = seconds_since(start);
    meanwhile.join();
    if (killed) {
        throw std::runtime_error(program + " still ran after its deadline of " +
                                 std::to_string(launch.deadline.count()) + " s, and was killed" +
                                 (unwritten.empty() ? "" : ": " + unwritten));
    }
    meanwhile.rethrow();
    if (WIFEXITED(status)) {
        outcome.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

double cpu_seconds(const rusage& usage)
{
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + (static_cast<double>(time.tv_usec) / 1e6);
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool wait_until(std::chrono::steady_clock::time_point when, const std::atomic<bool>& ended)
{
    while (!ended && std::chrono::steady_clock::now() < when) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !ended;
}

} // namespace test
