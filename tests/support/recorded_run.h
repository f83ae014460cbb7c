// One run of a program through a private sound server, recorded from the
// sink's monitor: what every recorded test starts with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "process.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace test {

struct RecordedRun {
    bool neighbour_ready = true;
    Outcome outcome;
    std::vector<std::int16_t> recorded;
    std::vector<std::int16_t> by_neighbour; // empty without a neighbour

    // The tones in `recorded`, each ended by min_silence_ms of quiet.
    std::vector<Tone> tones(double min_silence_ms = 20) const;
};

// `program` is its path, then its arguments.  The run gets the server's
// client environment unless `launch` names one; with neighbour_frames, a
// neighbour holding the graph at that cycle records it too (see
// SoundServer::add_neighbour).  Throws if a recorder recorded nothing, not
// even the sink's silence.
RecordedRun record_run(SoundServer& server, const std::vector<std::string>& program, Launch launch = {},
                       unsigned neighbour_frames = 0);

} // namespace test
