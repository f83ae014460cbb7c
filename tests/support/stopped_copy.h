// A copy of the test binary running the test under way alone, stopped
// (SIGSTOP, as Ctrl-Z does) while it works and continued: what the tone
// player's bounds are tried against.
#pragma once

#include <chrono>
#include <string>

namespace test {

// In the copy: true there, where `variable` is set.
bool in_stopped_copy(const char* variable);

// In the copy: tells the test that the stop counts from now; false where
// it could not.
bool stop_counts_from_now();

struct StoppedCopy {
    std::string failure; // empty where the copy started, was stopped and ended
    int exit_status = -1;
};

// Runs the test under way alone in a copy of this binary, `variable` set
// in its environment; stops it `stop_at` after it says the stop counts,
// for `stop_for`, then continues it, and waits for its end.  Bounded: a
// copy that never starts, or never ends, is a failure, and killed.
StoppedCopy run_stopped_copy(const char* variable, std::chrono::milliseconds stop_at,
                             std::chrono::milliseconds stop_for);

} // namespace test
