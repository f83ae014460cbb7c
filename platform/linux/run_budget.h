// A bound on how long something may take, counted in time that this process
// ran: a device is not to blame for time in which we were stopped (Ctrl-Z, a
// frozen container) or not scheduled at all.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>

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

// Each check counts the time since the one before, but a wait that wakes far
// later than it asked was not running: past what the waiter asked for (see
// wait_ms) and one step more, the check counts one step only.  So a waiter
// that sleeps to a deadline wakes once, and a stop in the middle of its
// wait costs it a step.
class RunBudget {
public:
    RunBudget(Clock clock, std::int64_t budget_ms, std::int64_t longest_step_ms)
        : clock_(std::move(clock)), left_ms_(budget_ms), longest_step_ms_(longest_step_ms), last_(clock_())
    {
    }

    // Spends the time since the last call; true while some budget is left.
    bool spend_elapsed()
    {
        const std::int64_t now = clock_();
        const std::int64_t elapsed = std::max<std::int64_t>(now - last_, 0);
        const std::int64_t step = elapsed <= asked_ms_ + longest_step_ms_ ? elapsed : longest_step_ms_;
        last_ = now;
        asked_ms_ = 0;
        left_ms_ -= step;
        ran_ms_ += step;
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
    std::int64_t longest_step_ms_;
    std::int64_t last_;
    std::int64_t asked_ms_ = 0; // by the wait since the last check
    std::int64_t ran_ms_ = 0;
};
