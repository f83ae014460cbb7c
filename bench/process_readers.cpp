#include "process_readers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <utility>
#include <vector>

#include "monitor.h"

namespace bench {

// The largest peak resident size (VmHWM, KiB) among a process and its
// descendants now.  Each one's own, since its exec: what rusage reports
// also counts the memory of the parent a child was spawned from.
long largest_peak_kib(pid_t root)
{
    std::map<pid_t, std::vector<pid_t>> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        std::istringstream after_name(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        if (after_name >> state >> parent) {
            children[parent].push_back(
                static_cast<pid_t>(std::strtol(entry.path().filename().c_str(), nullptr, 10)));
        }
    }
    long largest = 0;
    std::vector<pid_t> tree{root};
    while (!tree.empty()) {
        const pid_t pid = tree.back();
        tree.pop_back();
        tree.insert(tree.end(), children[pid].begin(), children[pid].end());
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmHWM:")) {
                largest = std::max(largest, std::strtol(line.c_str() + 6, nullptr, 10));
            }
        }
    }
    return largest;
}

void ThreadSwitches::read(pid_t pid)
{
    std::error_code error;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    std::map<pid_t, std::pair<std::string, long>> threads; // by id, so in the order made
    for (const auto& entry : std::filesystem::directory_iterator(task, error)) {
        const auto tid = static_cast<pid_t>(std::strtol(entry.path().filename().c_str(), nullptr, 10));
        std::string name;
        std::getline(std::ifstream(entry.path() / "comm"), name);
        long switches = 0;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.find("_ctxt_switches:") != std::string::npos) { // voluntary and not
                switches += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
            }
        }
        threads[tid] = {name, switches};
    }
    // A thread takes the name of the one that made it: the sound
    // library's threads made by the worker are named as it is, and the
    // worker is the first of them.
    for (const auto& [tid, seen] : threads) {
        if (!worker_ && seen.first == "tone player") {
            worker_ = tid;
        }
        Kind kind = library;
        if (tid == pid) {
            kind = main_thread;
        } else if (tid == worker_) {
            kind = worker;
        }
        last_[tid] = {kind, seen.second};
    }
    long sum = 0;
    for (const auto& [tid, seen] : last_) {
        sum += seen.second;
    }
    readings_.emplace_back(now_ms(), sum);
}

double ThreadSwitches::between(double from_ms, double to_ms) const
{
    const auto at = [&](double ms) {
        const auto after = std::ranges::lower_bound(readings_, ms, {}, &std::pair<double, long>::first);
        return after == readings_.end() ? readings_.back().second : after->second;
    };
    return readings_.empty() ? std::nan("") : static_cast<double>(at(to_ms) - at(from_ms));
}

} // namespace bench
