// Process set-up that Linux needs before main for the program to keep its
// promises: every line written, nothing on standard error, and exit status 0
// whatever happens to standard output.
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <streambuf>
#include <unistd.h>

#include "beep.h"

namespace {

// A write to a pipe whose reader has gone must fail, not kill the process.
void ignore_broken_pipes()
{
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
}

// Puts /dev/null on descriptor fd, whether it was open or closed.
void park_null_on(int fd, int flags)
{
    const int null_fd = open("/dev/null", flags);
    if (null_fd != -1 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
    }
}

// A standard descriptor that was closed at start would otherwise be handed
// out by the next open() (a sound device, a socket) and the countdown's
// lines would land there.  Park /dev/null on it instead (standard error
// gets it in any case, below).
void occupy_closed_standard_descriptors()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        if (fcntl(fd, F_GETFD) == -1) {
            park_null_on(fd, fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        }
    }
}

// The program writes nothing to standard error, but the sound libraries it
// loads do: libpulse (a home it cannot write, a descriptor or memory limit),
// ALSA's plugins and PipeWire's, each on descriptor 2 of its own accord and
// not all of them to be told otherwise.  So, as daemons do, the descriptor
// is /dev/null for the whole run.  After the others, so that a closed one of
// theirs is not the descriptor that the open gets.
void silence_standard_error()
{
    park_null_on(STDERR_FILENO, O_WRONLY);
}

// Standard output that, where a write meets a full non-blocking descriptor
// (a pipe that a parent made non-blocking, with a slow reader), waits until
// the descriptor takes it, as a blocking write would: stdio gives up on the
// line and, its error flag set, on every line after it.  Any other failure
// (a closed, broken or full output) fails the stream, as stdio's does.
class WaitingOutput final : public std::streambuf {
public:
    explicit WaitingOutput(int fd) : fd_(fd)
    {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!flush()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override
    {
        return flush() ? 0 : -1;
    }

private:
    bool flush()
    {
        const char* next = pbase();
        bool written = true;
        while (written && next < pptr()) {
            const ssize_t n = write(fd_, next, static_cast<std::size_t>(pptr() - next));
            if (n > 0) {
                next += n;
            } else if (n == -1 && errno == EINTR) {
                continue;
            } else {
                written = n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_writable();
            }
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return written;
    }

    bool wait_until_writable() const
    {
        pollfd output{.fd = fd_, .events = POLLOUT, .revents = 0};
        int ready = 0;
        while ((ready = poll(&output, 1, -1)) == -1 && errno == EINTR) {
        }
        return ready == 1;
    }

    int fd_;
    std::array<char, 256> buffer_{};
};

void wait_on_full_output()
{
    // Never destroyed: the runtime flushes standard output after every
    // static object of ours is gone.
    static auto* const output = new WaitingOutput(STDOUT_FILENO);
    std::cout.rdbuf(output);
}

[[maybe_unused]] const bool started = [] {
    occupy_closed_standard_descriptors();
    silence_standard_error();
    ignore_broken_pipes();
    wait_on_full_output();
    // Last: the sound libraries open descriptors, and may write to standard
    // error, from the moment the player starts.
    start_tone_player();
    return true;
}();

} // namespace
