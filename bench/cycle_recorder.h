// Reads the sink's monitor as a PipeWire client of its own and times it by
// the graph's clock: sound_timer's second recorder, and cycle_lag's.
#pragma once

#include <pipewire/pipewire.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"
#include "native_stream.h"
#include "sound_server.h"

namespace bench {

// Reads the sink's monitor as a PipeWire client of its own, with no
// translation by pipewire-pulse or an ALSA plugin, and times it by the
// graph's clock alone.  The monitor gives a sample back a whole number of
// cycles after the sink took it in, none to two by the order the graph runs
// its nodes in (cycle_lag measures it): so a native stream beside it plays a
// click of its own at the start of a known cycle, before the run and after
// it, and the cycles between that one and the one that reads the click give
// the lag.  A third reckoning, beside the recorder's and the click's, both of
// which pass through pipewire-pulse.
class CycleRecorder {
public:
    CycleRecorder(const std::vector<std::string>& client_environment, std::size_t frames)
        : loop_((bench::start_pipewire_library(client_environment), pw_thread_loop_new("cycle-recorder", nullptr))),
          capture_(bench::native_stream(loop_, PW_DIRECTION_INPUT, frames, capture_events_, this)),
          playback_(bench::native_stream(loop_, PW_DIRECTION_OUTPUT, frames, playback_events_, this))
    {
        pw_thread_loop_start(loop_);
    }
    ~CycleRecorder()
    {
        stop();
        pw_stream_destroy(playback_);
        pw_stream_destroy(capture_);
        pw_thread_loop_destroy(loop_);
    }
    CycleRecorder(const CycleRecorder&) = delete;
    CycleRecorder& operator=(const CycleRecorder&) = delete;

    // The next cycle starts with a click; where each played, in the
    // graph's ticks, is kept.
    void click()
    {
        click_wanted_ = true;
    }
    void stop()
    {
        if (!stopped_) {
            stopped_ = true;
            pw_thread_loop_lock(loop_);
            pw_stream_disconnect(playback_); // the graph's thread calls no more
            pw_stream_disconnect(capture_);
            pw_thread_loop_unlock(loop_);
            pw_thread_loop_stop(loop_);
        }
    }
    const std::vector<std::int16_t>& samples() const
    {
        return samples_;
    }
    // The monitor's lag (frames), from click number `which` heard at `ms`
    // into the recording; nothing if it was not played.
    std::optional<double> lag_frames(std::size_t which, double ms) const
    {
        const Block* in = block_of(ms);
        if (which >= clicks_played_.size() || in == nullptr) {
            return std::nullopt;
        }
        return static_cast<double>(in->ticks) + (ms * test::sink_rate / 1000 - static_cast<double>(in->first)) -
               static_cast<double>(clicks_played_[which]);
    }
    // When the sample at `ms` into the recording was taken in by the sink,
    // given the monitor's lag: by the cycle that read it, so that a lost
    // cycle costs nothing but its samples.
    double time_of(double ms, double lag_frames) const
    {
        const Block* in = block_of(ms);
        if (in == nullptr) {
            return std::nan("");
        }
        return in->now_ms + ((ms * test::sink_rate / 1000 - static_cast<double>(in->first) - lag_frames) * 1000 /
                             test::sink_rate);
    }
    double cycle_frames() const
    {
        return bench::median(cycle_frames_);
    }

private:
    struct Block {
        std::size_t first; // its first sample's index in the recording
        std::uint64_t ticks; // the cycle that read it, in frames
        double now_ms; // and that cycle's start
    };

    const Block* block_of(double ms) const
    {
        const auto index = static_cast<std::size_t>(ms * test::sink_rate / 1000);
        const auto after = std::ranges::upper_bound(blocks_, index, {}, &Block::first);
        return after == blocks_.begin() ? nullptr : &*std::prev(after);
    }

    static void record(void* data)
    {
        auto* self = static_cast<CycleRecorder*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->capture_);
        if (buffer == nullptr) {
            return;
        }
        pw_time time{};
        pw_stream_get_time_n(self->capture_, &time, sizeof time);
        const spa_data& block = buffer->buffer->datas[0];
        const auto* first =
            static_cast<const std::int16_t*>(block.data) + (block.chunk->offset / sizeof(std::int16_t));
        const std::size_t count = block.chunk->size / sizeof(std::int16_t);
        self->blocks_.push_back({self->samples_.size(), time.ticks, static_cast<double>(time.now) / 1e6});
        self->cycle_frames_.push_back(static_cast<double>(count));
        self->samples_.insert(self->samples_.end(), first, first + count);
        pw_stream_queue_buffer(self->capture_, buffer);
    }

    static void play(void* data)
    {
        auto* self = static_cast<CycleRecorder*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->playback_);
        if (buffer == nullptr) {
            return;
        }
        const spa_data& block = buffer->buffer->datas[0];
        const std::uint64_t room = block.maxsize / sizeof(std::int16_t);
        const auto frames =
            static_cast<std::size_t>(std::min(buffer->requested != 0 ? buffer->requested : room, room));
        auto* out = static_cast<std::int16_t*>(block.data);
        std::fill(out, out + frames, std::int16_t{0});
        if (self->click_wanted_.exchange(false)) {
            // Half a millisecond, or the whole cycle if that is shorter.
            const std::size_t length = std::min<std::size_t>(frames, test::sink_rate / 2000);
            for (std::size_t i = 0; i < length; ++i) {
                out[i] = static_cast<std::int16_t>(i % 2 == 0 ? 16000 : -16000);
            }
            pw_time time{};
            pw_stream_get_time_n(self->playback_, &time, sizeof time);
            self->clicks_played_.push_back(time.ticks);
        }
        block.chunk->offset = 0;
        block.chunk->stride = sizeof(std::int16_t);
        block.chunk->size = static_cast<std::uint32_t>(frames * sizeof(std::int16_t));
        pw_stream_queue_buffer(self->playback_, buffer);
    }

    pw_stream_events capture_events_ = bench::process_events(record);
    pw_stream_events playback_events_ = bench::process_events(play);
    pw_thread_loop* loop_;
    pw_stream* capture_;
    pw_stream* playback_;
    bool stopped_ = false;
    std::atomic<bool> click_wanted_{false};
    std::vector<std::int16_t> samples_;
    std::vector<Block> blocks_;
    std::vector<double> cycle_frames_;
    std::vector<std::uint64_t> clicks_played_;
};

} // namespace bench
