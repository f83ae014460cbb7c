#include "background.h"

#include "spawn.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <iostream>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test {
namespace {

// A process of its own that outlives the test binary, however that ends,
// and then kills every helper's process group still running.  The test
// tells it of each helper as it starts and ends, through a pipe; the end of
// that pipe (the test gone) is its signal.  Made at the first helper's start.
class Reaper {
public:
    static Reaper& instance()
    {
        static Reaper reaper;
        return reaper;
    }
    void started(int pid)
    {
        tell(pid);
    }
    void ended(int pid)
    {
        tell(-pid);
    }

private:
    Reaper()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed for the reaper");
        }
        const auto pid = fork();
        if (pid == -1) {
            throw std::runtime_error("fork failed for the reaper");
        }
        if (pid == 0) {
            reap(fds[0]);
        }
        close(fds[0]);
        to_reaper_ = fds[1];
    }

    // In the child of a process that may have threads: only
    // async-signal-safe calls, and no memory but its own stack.
    [[noreturn]] static void reap(int from_test)
    {
        dup2(from_test, 0);
        // Holding none of the test's descriptors, it keeps no pipe of a run open.
        close_range(1, ~0U, 0);
        // Out of the test's group and deaf to what ends it: it stays to clean up.
        setpgid(0, 0);
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
            static_cast<void>(signal(signal_number, SIG_IGN));
        }
        constexpr std::size_t most = 256;
        std::array<int, most> running{};
        std::size_t count = 0;
        for (;;) {
            int pid = 0;
            const ssize_t n = read(0, &pid, sizeof pid);
            if (n == -1 && errno == EINTR) {
                continue;
            }
            if (n != static_cast<ssize_t>(sizeof pid)) {
                break; // the test is gone
            }
            if (pid > 0 && count < most) {
                running.at(count++) = pid;
            } else if (pid < 0) {
                for (std::size_t i = 0; i < count; ++i) {
                    if (running.at(i) == -pid) {
                        running.at(i) = running.at(--count);
                        break;
                    }
                }
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            kill_group(running.at(i));
        }
        _exit(0);
    }

    void tell(int pid) const
    {
        // Smaller than PIPE_BUF: whole, whichever thread writes.
        [[maybe_unused]] const ssize_t n = write(to_reaper_, &pid, sizeof pid);
    }

    int to_reaper_ = -1;
};

int spawn_background(std::vector<std::string> argv, std::vector<std::string> environment,
                     const std::string& out_path, const std::string& err_path)
{
    Reaper& reaper = Reaper::instance();
    std::vector<char*> argv_pointers = c_strings(argv);
    std::vector<char*> env_pointers = c_strings(environment);
    const auto pid = fork();
    if (pid == -1) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        exec_child({open_in_child("/dev/null", O_RDONLY),
                    open_in_child(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC),
                    open_in_child(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC)},
                   argv_pointers.data(), env_pointers.data());
    }
    reaper.started(pid);
    return pid;
}

} // namespace

Background::Background(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                       const std::string& out_path, const std::string& err_path)
    : pid_(spawn_background(argv, environment, out_path, err_path))
{
}

Background::~Background()
{
    stop();
}

bool Background::running()
{
    if (pid_ != -1 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
        Reaper::instance().ended(pid_);
        pid_ = -1;
    }
    return pid_ != -1;
}

void Background::stop()
{
    if (pid_ == -1) {
        return;
    }
    kill(pid_, SIGCONT); // in case a test left it stopped
    kill(pid_, SIGTERM);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int waited = 0;
    while ((waited = waitpid(pid_, nullptr, WNOHANG)) == 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (waited == 0) {
        std::cerr << "helper " << pid_ << " still ran 5 s after SIGTERM, and was killed\n";
        kill_group(pid_);
        while (waitpid(pid_, nullptr, 0) == -1 && errno == EINTR) {
        }
    }
    Reaper::instance().ended(pid_);
    pid_ = -1;
}

} // namespace test
