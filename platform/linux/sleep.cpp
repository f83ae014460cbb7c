#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform.h"

void Sleep(std::uint32_t duration_ms)
{
    // Sleep to an absolute deadline so that a signal, which ends the call
    // early with EINTR, neither shortens the pause nor stretches it.
    timespec deadline{};
    // Cannot fail: the clock is always there, and the pointer good.
    static_cast<void>(clock_gettime(CLOCK_MONOTONIC, &deadline));
    deadline.tv_sec += static_cast<time_t>(duration_ms / 1000);
    deadline.tv_nsec += static_cast<long>(duration_ms % 1000) * 1'000'000L;
    if (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
