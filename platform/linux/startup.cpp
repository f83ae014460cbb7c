// Process set-up that Linux needs before main for the program to keep its
// promises: run to the end and exit 0 whatever happens to standard output.
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A write to a pipe whose reader has gone must fail, not kill the process.
void ignore_broken_pipes()
{
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
}

// A standard descriptor that was closed at start would otherwise be handed
// out by the next open() (a sound device, a socket) and the countdown's
// lines would land there.  Park /dev/null on it instead.
void occupy_closed_standard_descriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            const int null_fd = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (null_fd != -1 && null_fd != fd) {
                dup2(null_fd, fd);
                close(null_fd);
            }
        }
    }
}

[[maybe_unused]] const bool started = [] {
    occupy_closed_standard_descriptors();
    ignore_broken_pipes();
    return true;
}();

} // namespace
