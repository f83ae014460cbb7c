/*
 * Runs the current test again in a forked and re-executed copy of the test binary, and halts and
 * resumes that copy with signals while it works. The copy learns what it is from an environment
 * variable, and one byte that it writes to a pipe starts the clock for the stop. The parent then
 * waits for the copy's end and turns the outcome into a failure text or an exit status.
 */
#include "stopped_copy.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "alone.h"
#include "environment.h"
#include "spawn.h"
#include "wait.h"

namespace test {
namespace {

// Where the copy tells the test that it is about to play.
constexpr int ready_descriptor = 3;

} // namespace

bool in_stopped_copy(const char* variable)
{
    return std::getenv(variable) != nullptr;
}

bool stop_counts_from_now()
{
    return write(ready_descriptor, "!", 1) == 1;
}

StoppedCopy run_stopped_copy(const char* variable, std::chrono::milliseconds stop_at,
                             std::chrono::milliseconds stop_for)
{
    // Built before the fork, so that the child allocates nothing; the pointer arrays below point
    // into these two vectors, which must stay unchanged until the exec.
    std::vector<std::string> argument_strings{"/proc/self/exe", this_test_alone()};
    std::vector<std::string> environment_strings = environment_with({std::string(variable) + "=1"});
    const std::vector<char*> arguments = c_strings(argument_strings);
    const std::vector<char*> environment = c_strings(environment_strings);
    std::array<int, 2> ready{};
    if (pipe(ready.data()) != 0) {
        return {.failure = "no pipe for the copy"};
    }
    const pid_t child = fork();
    if (child < 0) {
        return {.failure = "no copy: fork failed"};
    }
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        if (dup2(ready[1], ready_descriptor) < 0 || quiet < 0 || dup2(quiet, STDOUT_FILENO) < 0) {
            std::_Exit(126);
        }
        // A group of its own, whose parent (this test) is outside it: were
        // the runner's group orphaned, a stop in it would be a hangup.
        setpgid(0, 0);
        execve("/proc/self/exe", arguments.data(), environment.data());
        std::_Exit(127);
    }
    // With the parent's write end open, a copy that died early would never show as the pipe's end,
    // and the wait would run its full 10 s.
    close(ready[1]);
    // Its byte, or the pipe's end where it died first.
    pollfd ready_end{.fd = ready[0], .events = POLLIN, .revents = 0};
    const std::string unready =
        poll_until(std::chrono::seconds(10), "the copy's start", [&] { return poll(&ready_end, 1, 0) == 1; });
    char byte = 0;
    // A hangup satisfies the poll too, but then read gives 0 and the copy is sent no stop.
    const bool started = unready.empty() && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (started) {
        std::this_thread::sleep_for(stop_at);
        kill(child, SIGSTOP);
        std::this_thread::sleep_for(stop_for);
        kill(child, SIGCONT);
    }
    int status = 0;
    const std::string ended = poll_until(std::chrono::seconds(20), "the copy's end",
                                         [&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!ended.empty()) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return {.failure = ended};
    }
    // Looked at only once the copy is reaped. Exits 126 and 127 from the child's set-up land here,
    // as they close the pipe with no byte written.
    if (!started) {
        return {.failure = unready.empty() ? "the copy ended without saying that the stop counts" : unready};
    }
    if (!WIFEXITED(status)) {
        return {.failure =
                    "the copy ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0)};
    }
    return {.failure = "", .exit_status = WEXITSTATUS(status)};
}

} // namespace test
