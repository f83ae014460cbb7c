#include "spawn.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace test {
namespace {

// The test runner may ignore or block signals (SIGPIPE, or SIGINT when started
// in the background); the program must start as a shell in a terminal starts it.
void reset_signals()
{
    for (const int signal_number : {SIGPIPE, SIGINT, SIGQUIT}) {
        static_cast<void>(signal(signal_number, SIG_DFL));
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace

std::vector<char*> c_strings(std::vector<std::string>& strings)
{
    std::vector<char*> pointers(strings.size() + 1, nullptr);
    // cppcheck-suppress constParameterReference ; a const string's data() is no char*, which execve takes
    std::ranges::transform(strings, pointers.begin(), [](std::string& s) { return s.data(); });
    return pointers;
}

int open_in_child(const char* path, int flags)
{
    return open(path, flags | O_CLOEXEC, 0644);
}

void exec_child(const std::array<int, 3>& streams, char* const* argv, char* const* envp)
{
    for (int target = 0; target < 3; ++target) {
        const int source = streams.at(static_cast<std::size_t>(target));
        if (source == -1) {
            close(target);
        } else {
            dup2(source, target);
        }
    }
    // Nothing else of the test's: a descriptor limit then means what it says.
    close_range(3, ~0U, 0);
    reset_signals();
    // A job of its own, as a shell starts it: the test, its parent, keeps its
    // process group from being orphaned, which would turn a stop into a hangup
    // whenever the runner's own group loses its last member outside.
    setpgid(0, 0);
    execvpe(argv[0], argv, envp);
    _exit(127);
}

void kill_group(int pid)
{
    kill(-pid, SIGCONT);
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
}

} // namespace test
