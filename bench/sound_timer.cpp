// Times a countdown's lines against its tones as the sink plays them, through
// a private sound server (PulseAudio, or PipeWire by either ALSA route),
// several programs taking turns on one server.  Lines are stamped as they
// reach a pipe, and the sink's monitor as it is read, on one clock
// (CLOCK_MONOTONIC), with the server's own latency taken off each read.  The
// recorder's zero is checked on every run by a click written at a known
// time, by the server's reckoning of when it plays.  Prints, per program, the
// medians (ms) of: line to sound for the first tone and for the rest, a
// tone's heard end to the next line (nominally 1000), the cadence of lines
// 10..1 (1500), the whole run beyond 15.7 s, the whole tree's CPU time, the
// largest peak resident size in it (KiB), its context switches; and the
// click's error.
// Usage: sound_timer pulseaudio|pipewire-pulse|pipewire-alsa ROUNDS NAME=COMMAND...
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "process.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace {

constexpr unsigned rate = test::sink_rate;
constexpr std::size_t chunk_frames = 240; // 5 ms a read

using bench::median;

// On the clock that test::run stamps the lines by: CLOCK_MONOTONIC.
double ms_of(std::chrono::steady_clock::time_point at)
{
    return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

double now_ms()
{
    return ms_of(std::chrono::steady_clock::now());
}

pa_simple* connect(const std::string& server, pa_stream_direction_t direction, const char* device)
{
    const pa_sample_spec spec{.format = PA_SAMPLE_S16LE, .rate = rate, .channels = 1};
    const auto bytes = static_cast<std::uint32_t>(chunk_frames * sizeof(std::int16_t));
    const pa_buffer_attr attributes{.maxlength = UINT32_MAX,
                                    .tlength = bytes * 8,
                                    .prebuf = UINT32_MAX,
                                    .minreq = UINT32_MAX,
                                    .fragsize = bytes};
    int error = 0;
    pa_simple* stream = pa_simple_new(server.c_str(), "sound_timer", direction, device, "timing", &spec, nullptr,
                                      &attributes, &error);
    if (stream == nullptr) {
        std::cerr << "sound_timer: " << pa_strerror(error) << "\n";
    }
    return stream;
}

// Reads the sink's monitor until told to stop: the samples, and the time at
// which the first of them was played, on the monotonic clock.
class Recorder {
public:
    explicit Recorder(const std::string& server) : stream_(connect(server, PA_STREAM_RECORD, "paced.monitor"))
    {
        if (stream_ != nullptr) {
            thread_ = std::thread([this] { record(); });
        }
    }
    ~Recorder()
    {
        stop();
        if (stream_ != nullptr) {
            pa_simple_free(stream_);
        }
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool ready() const
    {
        return stream_ != nullptr;
    }
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    const std::vector<std::int16_t>& samples() const
    {
        return samples_;
    }
    // The time of sample 0: the median over reads, each of which says when
    // the sample after it was played (now, less what the server still holds).
    double zero_ms() const
    {
        return median(zeros_);
    }

private:
    void record()
    {
        std::vector<std::int16_t> chunk(chunk_frames);
        int error = 0;
        while (!stopping_ &&
               pa_simple_read(stream_, chunk.data(), chunk.size() * sizeof(std::int16_t), &error) >= 0) {
            const double read_at = now_ms();
            const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
            samples_.insert(samples_.end(), chunk.begin(), chunk.end());
            zeros_.push_back(read_at - static_cast<double>(latency) / 1000 -
                             static_cast<double>(samples_.size()) * 1000 / rate);
        }
    }

    pa_simple* stream_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<std::int16_t> samples_;
    std::vector<double> zeros_;
};

// Plays a click of 2 ms, gives when the server reckons it played.
std::optional<double> click(const std::string& server)
{
    pa_simple* stream = connect(server, PA_STREAM_PLAYBACK, "paced");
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
    const auto latency = static_cast<double>(pa_simple_get_latency(stream, &error)) / 1000;
    pa_simple_write(stream, pulse.data(), pulse.size() * sizeof(std::int16_t), &error);
    pa_simple_write(stream, silence.data(), silence.size() * sizeof(std::int16_t), &error);
    pa_simple_drain(stream, &error);
    pa_simple_free(stream);
    return written_at + latency;
}

// The largest peak resident size (VmHWM, KiB) among a process and its
// descendants now.  Each one's own, since its exec: what rusage reports
// also counts the memory of the parent a child was spawned from.
long largest_peak_kib(pid_t root)
{
    std::map<pid_t, std::vector<pid_t>> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        std::istringstream after_name(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        if (after_name >> state >> parent) {
            children[parent].push_back(
                static_cast<pid_t>(std::strtol(entry.path().filename().c_str(), nullptr, 10)));
        }
    }
    long largest = 0;
    std::vector<pid_t> tree{root};
    while (!tree.empty()) {
        const pid_t pid = tree.back();
        tree.pop_back();
        tree.insert(tree.end(), children[pid].begin(), children[pid].end());
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmHWM:")) {
                largest = std::max(largest, std::strtol(line.c_str() + 6, nullptr, 10));
            }
        }
    }
    return largest;
}

struct Figures {
    std::vector<double> first, rest, end_to_line, cadence, whole, cpu, rss, switches, zero;
};

// One run's figures, or a reason why there are none.
std::string measure(const std::string& server, const std::string& command,
                    const std::vector<std::string>& environment, Figures& figures)
{
    Recorder recorder(server);
    if (!recorder.ready()) {
        return "no recorder";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::optional<double> click_at = click(server);
    long peak_kib = 0;
    const test::Outcome result =
        test::run("/bin/sh", {.arguments = {"-c", command},
                              .environment = environment,
                              .meanwhile = [&](int pid, const std::atomic<bool>& ended) {
                                  for (; !ended; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
                                      peak_kib = std::max(peak_kib, largest_peak_kib(pid));
                                  }
                              }});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    recorder.stop();
    if (!click_at || result.exit_status != 0 || result.line_seconds.size() != 11) {
        return "the run did not end well";
    }
    const double zero = recorder.zero_ms();
    std::vector<test::Tone> heard = test::find_tones(recorder.samples(), rate, 20);
    if (heard.size() != 11) {
        return "heard " + std::to_string(heard.size()) + " sounds, not the click and 10 tones";
    }
    figures.zero.push_back(zero + heard[0].start_ms - *click_at);
    std::vector<double> line(result.line_seconds.size());
    std::transform(result.line_seconds.begin(), result.line_seconds.end(), line.begin(),
                   [&](double seconds) { return ms_of(result.started) + seconds * 1000; });
    std::vector<double> rest;
    std::vector<double> end_to_line;
    for (std::size_t i = 0; i < 10; ++i) {
        const test::Tone& tone = heard[i + 1];
        const double start = zero + tone.start_ms;
        const double line_before = line[i == 9 ? 10 : i];
        if (i == 0) {
            figures.first.push_back(start - line_before);
        } else if (i < 9) {
            rest.push_back(start - line_before);
        }
        if (i < 9) {
            end_to_line.push_back(line[i + 1] - (start + tone.duration_ms));
        }
    }
    figures.rest.push_back(median(rest));
    figures.end_to_line.push_back(median(end_to_line));
    figures.cadence.push_back((line[9] - line[0]) / 9);
    figures.whole.push_back(result.seconds * 1000 - 15700);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000;
    };
    figures.cpu.push_back(ms(result.usage.ru_utime) + ms(result.usage.ru_stime));
    figures.rss.push_back(static_cast<double>(peak_kib));
    // NOLINTBEGIN(cppcoreguidelines-pro-type-union-access): glibc's rusage fields are unions
    figures.switches.push_back(static_cast<double>(result.usage.ru_nvcsw + result.usage.ru_nivcsw));
    // NOLINTEND(cppcoreguidelines-pro-type-union-access)
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<test::Server> kind = argc > 1 ? bench::route_named(argv[1]) : std::nullopt;
    if (argc < 4 || !kind) {
        std::cerr << "usage: sound_timer pulseaudio|pipewire-pulse|pipewire-alsa ROUNDS NAME=COMMAND...\n";
        return 2;
    }
    const std::string route = argv[1];
    const int rounds = std::stoi(argv[2]);
    std::vector<std::pair<std::string, std::string>> programs;
    for (int i = 3; i < argc; ++i) {
        const std::string spec = argv[i];
        programs.emplace_back(spec.substr(0, spec.find('=')), spec.substr(spec.find('=') + 1));
    }
    test::SoundServer sound(*kind);
    if (!sound.ready()) {
        std::cerr << "sound_timer: no sound server: " << sound.log() << "\n";
        return 1;
    }
    std::vector<std::string> environment = sound.client_environment();
    environment.insert(environment.end(), {"AUDIODRIVER=alsa", "AUDIODEV=default"}); // sox's play
    const std::string server = sound.pulse_server();

    std::map<std::string, Figures> figures;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& [name, command] : programs) {
            const std::string fault = measure(server, command, environment, figures[name]);
            if (!fault.empty()) {
                std::cerr << "sound_timer: " << route << " " << name << " round " << round + 1 << ": " << fault
                          << "\n";
            }
        }
    }
    for (const auto& [name, command] : programs) {
        const Figures& f = figures[name];
        double worst_zero = 0;
        for (const double z : f.zero) {
            worst_zero = std::max(worst_zero, std::abs(z));
        }
        std::cout << std::left << std::setw(15) << route << std::setw(10) << name << std::right << std::fixed
                  << std::setprecision(1) << std::setw(8) << median(f.first) << std::setw(8) << median(f.rest)
                  << std::setw(9) << median(f.end_to_line) << std::setw(9) << median(f.cadence) << std::setw(8)
                  << median(f.whole) << std::setw(8) << median(f.cpu) << std::setw(8) << std::setprecision(0)
                  << median(f.rss) << std::setw(7) << median(f.switches) << std::setprecision(1) << std::setw(7)
                  << median(f.zero) << std::setw(7) << worst_zero << std::setw(4) << f.first.size() << "\n";
    }
    return 0;
}
