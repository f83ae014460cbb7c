#include "run_budget.h"

#include <atomic>
#include <csignal>

namespace {

extern "C" void count_continue(int /*signal*/)
{
    continue_signals.fetch_add(1, std::memory_order_relaxed);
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
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGCONT, &action, nullptr) == 0;
    }();
    static_cast<void>(watched);
}
