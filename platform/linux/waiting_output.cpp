/*
 * Collects characters in a fixed buffer and writes them out when it is full or the stream is
 * flushed, both through one loop that sleeps in poll while the descriptor is full.
 */
#include "waiting_output.h"

#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

WaitingOutput::WaitingOutput(int fd) : fd_(fd)
{
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

WaitingOutput::int_type WaitingOutput::overflow(int_type c)
{
    if (!flush()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    // With c as eof there is nothing to store, and returning it unchanged would read as failure.
    return traits_type::not_eof(c);
}

int WaitingOutput::sync()
{
    return flush() ? 0 : -1;
}

bool WaitingOutput::flush()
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
    // Emptied after a failure too, so what could not be written is dropped, not retried.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return written;
}

bool WaitingOutput::wait_until_writable() const
{
    pollfd output{.fd = fd_, .events = POLLOUT, .revents = 0};
    int ready = 0;
    while ((ready = poll(&output, 1, -1)) == -1 && errno == EINTR) {
    }
    // An error or hang-up also makes poll return 1; the next write then reports it.
    return ready == 1;
}
