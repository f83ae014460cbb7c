// The server that the program talks to stopped for good a moment after the
// program's last line, "0!": in the final tone or in its drain, as the
// program heads for its exit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "sound_server.h"
#include "wait.h"

namespace test {

class StoppedAfterLastLine {
public:
    StoppedAfterLastLine(SoundServer& server, std::chrono::milliseconds after) : server_(server), after_(after)
    {
    }

    // A launch of the program with `environment` that does it.
    Launch launch(std::vector<std::string> environment, std::chrono::seconds deadline = std::chrono::seconds{90})
    {
        return {.environment = std::move(environment),
                .meanwhile =
                    [this, deadline](int /*pid*/, const std::atomic<bool>& ended) {
                        poll_until(deadline, "the last line", [&] { return last_line_ || ended; });
                        if (last_line_ && wait_until(last_line_at_ + after_, ended)) {
                            server_.inject(SoundServer::Fault::server_stopped);
                            stopped_at_ = std::chrono::steady_clock::now();
                            stopped_ = true;
                        }
                    },
                .on_line =
                    [this](std::size_t lines) {
                        if (lines == last_line) {
                            last_line_at_ = std::chrono::steady_clock::now();
                            last_line_ = true;
                        }
                    },
                .deadline = deadline};
    }

    // How long after the last line the server was stopped, once it was.
    double stopped_after_s() const
    {
        return stopped_ ? std::chrono::duration<double>(stopped_at_ - last_line_at_).count() : -1;
    }

private:
    static constexpr std::size_t last_line = 11;

    SoundServer& server_;
    std::chrono::milliseconds after_;
    std::atomic<bool> last_line_{false};
    std::chrono::steady_clock::time_point last_line_at_{}; // set before last_line_
    std::atomic<bool> stopped_{false};
    std::chrono::steady_clock::time_point stopped_at_{}; // set before stopped_
};

} // namespace test
