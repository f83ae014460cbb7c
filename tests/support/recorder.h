// What a sink plays, recorded mono 16-bit at sink_rate into a file until
// stopped, by either of the two tools the tests use: parec, through the
// PulseAudio protocol that either server speaks, and pw-record, a PipeWire
// client that holds the graph at a cycle of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "background.h"

namespace test {

class Recorder {
public:
    // The monitor of the sink "paced" of the server at `server` ("unix:...").
    static std::unique_ptr<Recorder> parec(const std::string& server, const std::vector<std::string>& environment,
                                           const std::string& dir);
    // The sink "paced" of a PipeWire graph, asked for `frames` a cycle.
    static std::unique_ptr<Recorder> pw_record(unsigned frames, const std::vector<std::string>& environment,
                                               const std::string& dir);

    // Empty once it records, else why it does not.
    const std::string& not_recording() const
    {
        return not_recording_;
    }
    // How many frames it has recorded so far.
    std::size_t frames_so_far() const;
    // Ends it, and gives what it recorded.
    std::vector<std::int16_t> stop();

    // By the two above: the tool's command, and where its samples go.
    Recorder(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             std::string raw_path, const std::string& out_path, const std::string& log_path);

private:
    std::unique_ptr<Background> process_;
    std::string raw_path_;
    std::string not_recording_;
};

} // namespace test
