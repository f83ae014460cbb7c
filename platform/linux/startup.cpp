// Process set-up that Linux needs before main for the program to keep its
// promises: every line written, nothing on standard error, and exit status 0
// whatever happens to standard output.
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

#include "beep.h"
#include "waiting_output.h"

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

// Every line written, also where a parent made the descriptor non-blocking.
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
