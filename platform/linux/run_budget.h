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

// How often this process has been continued after a stop (SIGCONT), once
// watch_continue_signals() has run.  The continue also wakes the thread it lands
// on: the one that waits on a RunBudget, since the player's worker and the
// sound libraries' threads leave the signal to it.
inline std::atomic<unsigned> continue_signals{0};
void watch_continue_signals();

// A waiter sleeps to its deadline (wait_ms) or until it is woken, and each
// check counts the time since the one before, but a check that finds the
// process was continued since the one before, or that comes more than a
// step later than the waiter asked for, was held up by a stop: it counts a
// step at most.  So a stop of any length, shorter than the wait or longer,
// costs a step.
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
        const unsigned continued = continue_signals.load();
        const std::int64_t elapsed = std::max<std::int64_t>(now - last_, 0);
        const bool stopped = continued != continue_signals_seen_ || elapsed > asked_ms_ + step_ms_;
        const std::int64_t spent = stopped ? std::min(elapsed, step_ms_) : elapsed;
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
