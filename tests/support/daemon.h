// Waiting for a helper process (a sound server, a session manager, a
// recorder) until it answers, and asking the servers' own tools.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "background.h"
#include "environment.h"
#include "process.h"

namespace test {

// Asks until `ready` holds, the process ends, or `how_long` runs out: empty
// once it holds, else what was waited for and why it gave up.
std::string wait_until_ready(Background& process, const std::string& what, const std::function<bool()>& ready,
                             std::chrono::seconds how_long = std::chrono::seconds(20));

// pactl at the PulseAudio server `server` ("unix:..."), given a few
// seconds: a server that was stopped holds it up.
Outcome pactl(const std::string& server, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment = environment_with({}));

// A PulseAudio server, or pipewire-pulse, answers a client at `socket`.
bool pulse_answers(const std::string& socket);

// A PipeWire command-line tool, which waits for ever on a server that does
// not answer, given a few seconds.
Outcome pipewire_tool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment);

} // namespace test
