// A bound on how long something may take, counted in time that this process
// ran: a device is not to blame for time in which we were stopped (Ctrl-Z, a
// frozen container) or not scheduled at all.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <utility>

// Milliseconds on a monotonic clock; a seam, so that tests can jump it.
using Clock = std::function<std::int64_t()>;

// The real one.
inline std::int64_t monotonic_ms()
{
    timespec now{};
    // Cannot fail: the clock is always there, and the pointer good.
    static_cast<void>(clock_gettime(CLOCK_MONOTONIC, &now));
    return (std::int64_t{now.tv_sec} * 1000) + (now.tv_nsec / 1'000'000);
}

// How often this process has been continued after a stop (SIGCONT), and
// when last by monotonic_ms(), once watch_continue_signals() has run.  The
// continue wakes no waiter: a wait goes on to the deadline it set, and its
// check then counts the time since the continue.
inline std::atomic<unsigned> continue_signals{0};
inline std::atomic<std::int64_t> last_continue_ms{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "set in a signal handler");
void watch_continue_signals();
// What the handler does; tests, whose clocks are their own, call it too.
inline void note_continue(std::int64_t at_ms)
{
    last_continue_ms.store(at_ms, std::memory_order_relaxed);
    continue_signals.fetch_add(1, std::memory_order_release);
}

// A waiter sleeps to its deadline (wait_ms) or until it is woken, and each
// check counts the time since the one before.  A check that finds the
// process was continued since the one before counts all of the time since
// the continue and a step at most of the time before it, in which the stop
// began, when, nothing tells.  A check that comes more than a step later
// than the waiter asked for, with no continue (a frozen container sends
// none), was held up too: it counts a step at most.  So a SIGSTOP of any
// length, shorter than the wait or longer, moves the bound's end on by its
// own length, less a step at most, and more by at most the run time between
// the check before it and its start.  A freeze shorter than the wait, with
// no continue, is counted as run time.
class RunBudget {
public:
    RunBudget(Clock clock, std::int64_t budget_ms, std::int64_t step_ms)
        : clock_(std::move(clock)), left_ms_(budget_ms), step_ms_(step_ms), last_(clock_())
    {
    }

    // Spends the time since the last check; true while some budget is left.
    bool spend_elapsed()
    {
        const std::int64_t now = clock_();
        const unsigned continued = continue_signals.load(std::memory_order_acquire);
        const std::int64_t elapsed = std::max<std::int64_t>(now - last_, 0);
        std::int64_t spent = elapsed;
        if (continued != continue_signals_seen_) {
            const std::int64_t since_continue =
                std::clamp<std::int64_t>(now - last_continue_ms.load(std::memory_order_relaxed), 0, elapsed);
            spent = std::min(elapsed - since_continue, step_ms_) + since_continue;
        } else if (elapsed > asked_ms_ + step_ms_) {
            spent = std::min(elapsed, step_ms_);
        }
        continue_signals_seen_ = continued;
        last_ = now;
        asked_ms_ = 0;
        left_ms_ -= spent;
        ran_ms_ += spent;
        return left_ms_ > 0;
    }

    // How long to wait before the next check: the budget left, and no more
    // than `at_most_ms`.
    std::int64_t wait_ms(std::int64_t at_most_ms = std::numeric_limits<std::int64_t>::max())
    {
        asked_ms_ = std::clamp<std::int64_t>(at_most_ms, 0, std::max<std::int64_t>(left_ms_, 0));
        return asked_ms_;
    }

    // The time counted so far.
    std::int64_t ran_ms() const
    {
        return ran_ms_;
    }

private:
    Clock clock_;
    std::int64_t left_ms_;
    std::int64_t step_ms_;
    std::int64_t last_;
    std::int64_t asked_ms_ = 0; // by the wait since the last check
    unsigned continue_signals_seen_ = continue_signals.load();
    std::int64_t ran_ms_ = 0;
};
