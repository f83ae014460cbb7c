// A machine whose every core is busy with other work still gets each tone
// whole: the program keeps the device fed, and nothing of a tone is lost.
// Through PulseAudio a `sound` test; through PipeWire a `flaky` one, for
// holes of PipeWire's own (docs/testing.md).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include "expectations.h"
#include "recorded_run.h"
#include "retry.h"
#include "sound_server.h"

namespace test {

// The cores this process may run on: all the machine's, unless it was given
// fewer (taskset, a container's cpuset), which hardware_concurrency ignores.
inline unsigned usable_cores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
        return static_cast<unsigned>(CPU_COUNT(&cores));
    }
    return std::thread::hardware_concurrency();
}

inline void expect_whole_tones_on_a_busy_machine(Server kind, const std::string& program)
{
    run_again_once_if_pipewire_fails(kind, [&] {
        SoundServer server(kind);
        ASSERT_TRUE(server.ready()) << server.log();
        const auto every_core_busy = [](int /*pid*/, const std::atomic<bool>& ended) {
            std::vector<std::jthread> busy;
            for (unsigned i = 0; i < std::max(2U, usable_cores()); ++i) {
                busy.emplace_back([&ended] {
                    while (!ended.load(std::memory_order_relaxed)) {
                    }
                });
            }
        };
        const RecordedRun run = record_run(server, {program}, {.meanwhile = every_core_busy});
        expect_clean_run(run.outcome);
        expect_whole_tones(run.tones());
    });
}

// The one fixture of both places: each instantiates it with its servers.
// PROGRAM_PATH is the binary that the including test runs.
class BusyMachine : public testing::TestWithParam<Server> {};

TEST_P(BusyMachine, LeavesTheTonesWhole)
{
    expect_whole_tones_on_a_busy_machine(GetParam(), PROGRAM_PATH);
}

} // namespace test
