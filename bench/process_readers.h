// What the heard timing reads of a running program in /proc: the peak
// memory of its process tree, and its threads' context switches.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace bench {

// The largest peak resident size (VmHWM, KiB) among a process and its
// descendants now.  Each one's own, since its exec: what rusage reports
// also counts the memory of the parent a child was spawned from.
long largest_peak_kib(pid_t root);

// The context switches of a program's threads, read as it runs: the last
// count seen of each, and the sum over them at each reading.
class ThreadSwitches {
public:
    enum Kind { main_thread, worker, library, kinds };

    void read(pid_t pid);
    // A program without the tone player's thread is not the countdown.
    bool seen_worker() const
    {
        return std::ranges::any_of(last_, [](const auto& seen) { return seen.second.first == worker; });
    }
    double of(Kind kind) const
    {
        long sum = 0;
        for (const auto& [tid, seen] : last_) {
            sum += seen.first == kind ? seen.second : 0;
        }
        return static_cast<double>(sum);
    }
    // Between two times, by the readings nearest them.
    double between(double from_ms, double to_ms) const;

private:
    std::map<pid_t, std::pair<Kind, long>> last_;
    std::optional<pid_t> worker_;
    std::vector<std::pair<double, long>> readings_;
};

} // namespace bench
