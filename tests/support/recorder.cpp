#include "recorder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "background.h"
#include "daemon.h"
#include "process.h"
#include "tone_analysis.h"

namespace test {

Recorder::Recorder(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   std::string raw_path, const std::string& out_path, const std::string& log_path)
    : process_(std::make_unique<Background>(argv, environment, out_path, log_path)), raw_path_(std::move(raw_path))
{
}

std::unique_ptr<Recorder> Recorder::parec(const std::string& server, const std::vector<std::string>& environment,
                                          const std::string& dir)
{
    // A long latency: a recorder is a client of the graph too, and one that
    // asks for a short latency loses samples of its own now and then.
    const std::string raw = dir + "/recording.raw";
    auto recorder = std::make_unique<Recorder>(
        std::vector<std::string>{"parec", "--server=" + server, "--device=paced.monitor", "--rate=48000",
                                 "--channels=1", "--format=s16le", "--latency-msec=100", "--raw"},
        environment, raw, raw, dir + "/recorder.log");
    // Recording has begun once the server lists the recorder's stream.
    recorder->not_recording_ = wait_until_ready(*recorder->process_, "parec, listed by " + server, [&] {
        return !pactl(server, {"list", "short", "source-outputs"}, environment).out.empty();
    });
    return recorder;
}

std::unique_ptr<Recorder> Recorder::pw_record(unsigned frames, const std::vector<std::string>& environment,
                                              const std::string& dir)
{
    const std::string raw = dir + "/neighbour.raw";
    auto recorder = std::make_unique<Recorder>(
        std::vector<std::string>{"pw-record", "--target", "paced", "-P", "{ stream.capture.sink = true }",
                                 "--latency", std::to_string(frames), "--rate", "48000", "--channels", "1",
                                 "--format", "s16", raw},
        environment, raw, dir + "/neighbour.out", dir + "/neighbour.log");
    // The graph runs at the shortest cycle that a linked client asks for.
    recorder->not_recording_ = wait_until_ready(*recorder->process_, "pw-record, linked to the sink", [&] {
        return pipewire_tool({"pw-link", "--links"}, environment).out.find("|-> pw-record:input") !=
               std::string::npos;
    });
    return recorder;
}

std::size_t Recorder::frames_so_far() const
{
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(raw_path_, error);
    return error ? 0 : static_cast<std::size_t>(bytes / sizeof(std::int16_t));
}

std::vector<std::int16_t> Recorder::stop()
{
    process_.reset();
    return read_samples(raw_path_);
}

} // namespace test
