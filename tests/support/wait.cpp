/*
 * Polls a condition on the caller's own thread, against a steady-clock deadline.
 */
#include "wait.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace test {

std::string poll_until(std::chrono::milliseconds how_long, const std::string& what,
                       const std::function<bool()>& done)
{
    const auto give_up = std::chrono::steady_clock::now() + how_long;
    // Asked before the clock is looked at: a bound of 0 still asks once, and a condition met
    // during the last sleep counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return what + ": not after " + std::to_string(how_long.count()) + " ms";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "";
}

} // namespace test
