// A recording through PipeWire that fails is made once more, and the test
// fails only if that fails too.  PipeWire's graph now and then loses a cycle
// of a stream on its own, stock clients' as well (see docs/testing.md): a
// run in tens, never twice running by chance, while a fault of ours that
// damages a tone does so in most runs and still fails.  PulseAudio gets no
// such holes, so its recordings get no second run.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "sound_server.h"

namespace test {

inline void run_again_once_if_pipewire_fails(Server server, const std::function<void()>& run)
{
    if (server == Server::pulseaudio) {
        run();
        return;
    }
    testing::TestPartResultArray first;
    {
        const testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &first);
        run();
    }
    bool failed = false;
    for (int i = 0; i < first.size(); ++i) {
        const testing::TestPartResult& part = first.GetTestPartResult(i);
        if (part.failed()) {
            if (!failed) {
                std::cout << "[ AGAIN    ] the first run failed; the test fails if the second does too:\n";
            }
            failed = true;
            std::cout << (part.file_name() != nullptr ? part.file_name() : "?") << ":" << part.line_number() << ": "
                      << part.message() << "\n";
        }
    }
    if (failed) {
        testing::Test::RecordProperty("first_run", "failed");
        run();
    }
}

} // namespace test
