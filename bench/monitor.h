// The sink's monitor read through libpulse's simple API, each read stamped on
// the clock that the tests stamp the lines by (CLOCK_MONOTONIC): the heard
// timing's first recorder, and its click.
#pragma once

#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// On the clock that test::run stamps the lines by: CLOCK_MONOTONIC.
double ms_of(std::chrono::steady_clock::time_point at);
double now_ms();

// Reads the sink's monitor until told to stop: the samples, and the time at
// which the first of them was played, on the monotonic clock.
class Recorder {
public:
    Recorder(const std::string& server, std::size_t frames);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool ready() const
    {
        return stream_ != nullptr;
    }
    void stop();
    const std::vector<std::int16_t>& samples() const
    {
        return samples_;
    }
    // The time of sample 0: the median over reads, each of which says when
    // the sample after it was played (now, less what the server still holds).
    double zero_ms() const;

private:
    void record();

    std::size_t frames_;
    pa_simple* stream_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<std::int16_t> samples_;
    std::vector<double> zeros_;
};

// The calibration of the recorder's zero: plays a click of 2 ms, and gives
// when the server reckons it played.
std::optional<double> click(const std::string& server);

} // namespace bench
