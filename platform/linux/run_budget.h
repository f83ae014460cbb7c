// A bound on how long something may take, counted in time that this process
// ran: a device is not to blame for time in which we were stopped (Ctrl-Z, a
// frozen container) or not scheduled at all.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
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

// A waiter waits a step at a time (wait_ms), and each check counts the time
// since the one before.  A check that comes more than a step later than the
// waiter asked for was held up by a stop, and counts one step only: so a
// stop of more than a step costs a step, however long it is and wherever in
// the wait it comes.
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
        const std::int64_t elapsed = std::max<std::int64_t>(now - last_, 0);
        const std::int64_t spent = elapsed <= asked_ms_ + step_ms_ ? elapsed : step_ms_;
        last_ = now;
        asked_ms_ = 0;
        left_ms_ -= spent;
        ran_ms_ += spent;
        return left_ms_ > 0;
    }

    // How long to wait before the next check: a step, or the budget left if
    // that is less.
    std::int64_t wait_ms()
    {
        asked_ms_ = std::clamp<std::int64_t>(left_ms_, 0, step_ms_);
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
    std::int64_t ran_ms_ = 0;
};
