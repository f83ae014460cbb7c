// How many cycles after a PipeWire client plays a sample its sink's monitor
// gives it back: a private PipeWire daemon, one native playback stream and
// one native capture of the monitor, both run in the graph's own cycle.  The
// playback writes a click in one cycle; the capture says in which cycle, and
// where in its block, the click comes.  sound_timer's cycle recorder counts
// on the answer: a whole number of cycles, none to two by the order the
// graph runs its nodes in, so that the click tells which.
// Usage: cycle_lag [FRAMES] (the cycle both streams ask for; 256)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "native_stream.h"
#include "sound_server.h"

namespace {

constexpr int click_cycle = 100; // once the graph has settled
constexpr std::int16_t click = 20000;

struct Lag {
    pw_stream* playback = nullptr;
    pw_stream* capture = nullptr;
    int cycles = 0;
    std::atomic<std::uint64_t> played_at{0}; // the click's cycle, in ticks
    std::atomic<std::uint64_t> heard_at{0}; // the cycle that read it
    std::atomic<std::uint32_t> heard_index{0};
    std::atomic<std::uint32_t> block{0};
};

std::uint64_t ticks_of(pw_stream* stream)
{
    pw_time time{};
    pw_stream_get_time_n(stream, &time, sizeof time);
    return time.ticks;
}

void play(void* data)
{
    auto* lag = static_cast<Lag*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(lag->playback);
    if (buffer == nullptr) {
        return;
    }
    const spa_data& block = buffer->buffer->datas[0];
    const auto frames = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(buffer->requested != 0 ? buffer->requested : block.maxsize / 2, block.maxsize / 2));
    auto* samples = static_cast<std::int16_t*>(block.data);
    std::fill(samples, samples + frames, std::int16_t{0});
    if (++lag->cycles == click_cycle) {
        samples[0] = click;
        lag->played_at = ticks_of(lag->playback);
        lag->block = frames;
    }
    block.chunk->offset = 0;
    block.chunk->stride = sizeof(std::int16_t);
    block.chunk->size = frames * sizeof(std::int16_t);
    pw_stream_queue_buffer(lag->playback, buffer);
}

void capture(void* data)
{
    auto* lag = static_cast<Lag*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(lag->capture);
    if (buffer == nullptr) {
        return;
    }
    const spa_data& block = buffer->buffer->datas[0];
    const auto* samples =
        static_cast<const std::int16_t*>(block.data) + (block.chunk->offset / sizeof(std::int16_t));
    const std::size_t frames = block.chunk->size / sizeof(std::int16_t);
    const auto* found = std::find_if(samples, samples + frames, [](std::int16_t s) { return s > click / 2; });
    if (found != samples + frames && lag->heard_at == 0) {
        lag->heard_index = static_cast<std::uint32_t>(found - samples);
        lag->heard_at = ticks_of(lag->capture);
    }
    pw_stream_queue_buffer(lag->capture, buffer);
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t latency = argc > 1 ? std::stoul(argv[1]) : 256;
    const test::SoundServer sound(test::Server::pipewire_alsa);
    if (!sound.ready()) {
        std::cerr << "cycle_lag: no sound server: " << sound.log() << "\n";
        return 1;
    }
    bench::start_pipewire_library(sound.client_environment());
    pw_thread_loop* loop = pw_thread_loop_new("cycle_lag", nullptr);
    Lag lag;
    const pw_stream_events capture_events = bench::process_events(capture);
    const pw_stream_events playback_events = bench::process_events(play);
    lag.capture = bench::native_stream(loop, PW_DIRECTION_INPUT, latency, capture_events, &lag);
    lag.playback = bench::native_stream(loop, PW_DIRECTION_OUTPUT, latency, playback_events, &lag);
    pw_thread_loop_start(loop);
    for (int waited = 0; lag.heard_at == 0 && waited < 100; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    pw_thread_loop_lock(loop);
    pw_stream_disconnect(lag.playback);
    pw_stream_disconnect(lag.capture);
    pw_thread_loop_unlock(loop);
    pw_thread_loop_stop(loop);
    pw_stream_destroy(lag.playback);
    pw_stream_destroy(lag.capture);
    pw_thread_loop_destroy(loop);
    if (lag.heard_at == 0 || lag.block == 0) {
        std::cerr << "cycle_lag: the click was not heard\n";
        return 1;
    }
    std::cout << "cycle of " << lag.block << " frames: the click played at the start of a cycle is read "
              << static_cast<double>(lag.heard_at - lag.played_at) / lag.block << " cycles later, at frame "
              << lag.heard_index << " of its block\n";
    return 0;
}
