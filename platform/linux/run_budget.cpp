/*
 * Installs, at most once, a handler that notes a continue and its time for the run budgets.
 */
#include "run_budget.h"

#include <cerrno>
#include <csignal>

namespace {

extern "C" void count_continue(int /*signal*/)
{
    // The interrupted code may be about to read errno, which a call in here could change.
    const int saved_errno = errno;
    note_continue(monotonic_ms());
    errno = saved_errno;
}

} // namespace

void watch_continue_signals()
{
    static const bool watched = [] {
        struct sigaction action = {};
        // One that the process was given is left alone.
        if (sigaction(SIGCONT, nullptr, &action) != 0 || action.sa_handler != SIG_DFL) {
            return false;
        }
        action.sa_handler = count_continue;
        // Restartable calls resume instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGCONT, &action, nullptr) == 0;
    }();
    static_cast<void>(watched);
}
