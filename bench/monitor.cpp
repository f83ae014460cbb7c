/*
 * Records a sink's monitor on a thread of its own and plays a click into the same sink, with both
 * placed on the steady clock so that they can be compared. Both streams come from one connecting
 * function. The recording thread fills the samples and the zero estimates without a lock, so read
 * them only after stop() has joined it.
 */
#include "monitor.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <optional>
#include <ratio>
#include <string>
#include <vector>

#include "bench.h"
#include "sound_server.h"

namespace bench {
namespace {

constexpr unsigned rate = test::sink_rate;
constexpr std::size_t click_frames = 240;

pa_simple* connect(const std::string& server, pa_stream_direction_t direction, const char* device,
                   std::size_t frames)
{
    const pa_sample_spec spec{.format = PA_SAMPLE_S16LE, .rate = rate, .channels = 1};
    const auto bytes = static_cast<std::uint32_t>(frames * sizeof(std::int16_t));
    // UINT32_MAX leaves a field to the server's default. For 240 frames, bytes is 480 and the
    // playback target 3840, or eight such chunks.
    const pa_buffer_attr attributes{.maxlength = UINT32_MAX,
                                    .tlength = bytes * 8,
                                    .prebuf = UINT32_MAX,
                                    .minreq = UINT32_MAX,
                                    .fragsize = bytes};
    int error = 0;
    pa_simple* stream = pa_simple_new(server.c_str(), "countdown-bench", direction, device, "timing", &spec,
                                      nullptr, &attributes, &error);
    if (stream == nullptr) {
        std::cerr << "countdown-bench heard: " << pa_strerror(error) << "\n";
    }
    return stream;
}

} // namespace

double ms_of(std::chrono::steady_clock::time_point at)
{
    return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

double now_ms()
{
    return ms_of(std::chrono::steady_clock::now());
}

Recorder::Recorder(const std::string& server, std::size_t frames)
    : frames_(frames), stream_(connect(server, PA_STREAM_RECORD, "paced.monitor", frames))
{
    // The thread starts in the body, once every member it uses is built. Without a stream there is
    // none, and stop() has nothing to join.
    if (stream_ != nullptr) {
        thread_ = std::thread([this] { record(); });
    }
}

Recorder::~Recorder()
{
    // The thread must be joined before the stream it reads is freed.
    stop();
    if (stream_ != nullptr) {
        pa_simple_free(stream_);
    }
}

void Recorder::stop()
{
    // The flag is looked at only between reads, so the join waits for a read in progress.
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

double Recorder::zero_ms() const
{
    return median(zeros_);
}

void Recorder::record()
{
    std::vector<std::int16_t> chunk(frames_);
    int error = 0;
    while (!stopping_ && pa_simple_read(stream_, chunk.data(), chunk.size() * sizeof(std::int16_t), &error) >= 0) {
        const double read_at = now_ms();
        const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
        // Append first: the estimate subtracts the length of all samples, this chunk included. A
        // read at 1000 ms with 10 ms of latency and 50 ms recorded puts sample 0 at 940.
        samples_.insert(samples_.end(), chunk.begin(), chunk.end());
        zeros_.push_back(read_at - (static_cast<double>(latency) / 1000) -
                         (static_cast<double>(samples_.size()) * 1000 / rate));
    }
}

std::optional<double> click(const std::string& server)
{
    pa_simple* stream = connect(server, PA_STREAM_PLAYBACK, "paced", click_frames);
    if (stream == nullptr) {
        return std::nullopt;
    }
    int error = 0;
    std::vector<std::int16_t> silence(rate / 5);
    pa_simple_write(stream, silence.data(), silence.size() * sizeof(std::int16_t), &error);
    std::vector<std::int16_t> pulse(rate / 500);
    for (std::size_t i = 0; i < pulse.size(); ++i) {
        pulse[i] = static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 2000 * static_cast<double>(i) / rate));
    }
    const double written_at = now_ms();
    // Asked after the silence is queued and before the pulse, so the latency is the wait ahead of
    // the pulse's first sample.
    const auto latency = static_cast<double>(pa_simple_get_latency(stream, &error)) / 1000;
    pa_simple_write(stream, pulse.data(), pulse.size() * sizeof(std::int16_t), &error);
    pa_simple_write(stream, silence.data(), silence.size() * sizeof(std::int16_t), &error);
    // Freeing without draining could drop the queued pulse.
    pa_simple_drain(stream, &error);
    pa_simple_free(stream);
    return written_at + latency;
}

} // namespace bench
