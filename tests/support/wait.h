// Waiting for a condition, with a deadline that says what was waited for.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace test {

// Asks `done` every 5 ms until it holds or `how_long` has passed: empty once
// it holds, else what was waited for, for the test to fail with.
std::string poll_until(std::chrono::milliseconds how_long, const std::string& what,
                       const std::function<bool()>& done);

} // namespace test
