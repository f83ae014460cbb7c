#include "recorded_run.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "process.h"
#include "sound_server.h"
#include "tone_analysis.h"
#include "wait.h"

namespace test {

std::vector<Tone> RecordedRun::tones(double min_silence_ms) const
{
    return find_tones(recorded, sink_rate, min_silence_ms);
}

RecordedRun record_run(SoundServer& server, const std::vector<std::string>& program, Launch launch,
                       unsigned neighbour_frames)
{
    RecordedRun result;
    if (neighbour_frames != 0 && !server.add_neighbour(neighbour_frames)) {
        result.neighbour_ready = false;
        return result;
    }
    server.start_recording();
    // A recorder's first samples come a little after it is listed; a
    // suspended sink gives none, and is then waited for a second.
    static_cast<void>(poll_until(std::chrono::seconds(1), "the recorder's first samples",
                                 [&] { return server.recorded_frames() > 0; }));
    launch.arguments.insert(launch.arguments.begin(), program.begin() + 1, program.end());
    if (!launch.environment) {
        launch.environment = server.client_environment();
    }
    result.outcome = run(program.front(), launch);
    result.recorded = server.stop_recording();
    if (neighbour_frames != 0) {
        result.by_neighbour = server.stop_neighbour();
    }
    // A recorder gets the sink's silence too: nothing at all is its own fault.
    if (result.recorded.empty() || (neighbour_frames != 0 && result.by_neighbour.empty())) {
        throw std::runtime_error("a recorder recorded nothing:\n" + server.log());
    }
    return result;
}

} // namespace test
