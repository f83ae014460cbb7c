#include "pulse_device.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "loaded_library.h"
#include "pulse_library.h"
#include "run_budget.h"
#include "tone_device.h"
#include "tone_samples.h"
#include "wait_bounds.h"

namespace {

constexpr std::size_t frame_bytes = sizeof(std::int16_t);
// The server asks for more each time two periods have played: the worker
// wakes for a write some 23 times a second of tone, not 47.
constexpr std::uint32_t request_frames = 2 * period_frames;
// Two requests and two periods, 128 ms: PulseAudio and pipewire-pulse alike
// give the sink (target - 2 requests) / 2, a period, which keeps it in the
// graph's default cycle.  No more: what the stream holds plays on while the
// process is stopped (Ctrl-Z), and a countdown continued after it would run
// that much ahead of its beat.
constexpr std::uint32_t target_frames = (2 * request_frames) + (2 * period_frames);
static_assert(2 * std::int64_t{target_frames} * 1000 / sample_rate <= server_drain_ms,
              "a full stream drains within half the drain's bound");

std::int64_t bytes_ms(std::int64_t bytes)
{
    return bytes * 1000 / (std::int64_t{sample_rate} * static_cast<std::int64_t>(frame_bytes));
}

} // namespace

PulseDevice::PulseDevice(Clock clock) : clock_(std::move(clock))
{
}

PulseDevice::~PulseDevice()
{
    close();
}

bool PulseDevice::good() const
{
    return context_ != nullptr && PA_CONTEXT_IS_GOOD(pulse_->pa_context_get_state(context_)) &&
           (stream_ == nullptr || PA_STREAM_IS_GOOD(pulse_->pa_stream_get_state(stream_)));
}

bool PulseDevice::run_until(const std::function<bool()>& done, std::int64_t bound_ms, const Cancelled* cancelled)
{
    RunBudget budget(clock_, bound_ms, stop_step_ms);
    while (!done()) {
        if (!good() || (cancelled != nullptr && (*cancelled)()) || !budget.spend_elapsed()) {
            return false;
        }
        // Woken by the server, or else at the bound's end; a tone that may
        // be cancelled looks again each step, since nothing wakes the loop
        // for that.
        const std::int64_t wait_ms = cancelled != nullptr ? budget.wait_ms(stop_step_ms) : budget.wait_ms();
        if (pulse_->pa_mainloop_prepare(loop_, static_cast<int>(wait_ms * 1000)) < 0 ||
            pulse_->pa_mainloop_poll(loop_) < 0 || pulse_->pa_mainloop_dispatch(loop_) < 0) {
            return false;
        }
    }
    return true;
}

bool PulseDevice::look(const std::function<bool()>& done)
{
    return take_in() && done();
}

bool PulseDevice::take_in()
{
    // A round dispatches what each source has ready; a few catch up on
    // what one round's dispatching brings.
    constexpr int rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        if (pulse_->pa_mainloop_prepare(loop_, 0) < 0 || pulse_->pa_mainloop_poll(loop_) < 0) {
            return false;
        }
        const int dispatched = pulse_->pa_mainloop_dispatch(loop_);
        if (dispatched < 0) {
            return false;
        }
        if (dispatched == 0) {
            break;
        }
    }
    return good();
}

PulseDevice::Stage PulseDevice::stage() const
{
    if (context_ == nullptr || !good()) {
        return Stage::lost;
    }
    if (pulse_->pa_context_get_state(context_) != PA_CONTEXT_READY) {
        return Stage::connecting;
    }
    if (stream_ == nullptr) {
        return Stage::connected;
    }
    return pulse_->pa_stream_get_state(stream_) == PA_STREAM_READY ? Stage::ready : Stage::making_stream;
}

bool PulseDevice::ready() const
{
    return stage() == Stage::ready;
}

// By the user (a mixer's "suspend", pasuspender) or the server: the sink
// plays nothing until it is resumed, and the server says when.
bool PulseDevice::suspended() const
{
    return pulse_->pa_stream_is_suspended(stream_) > 0;
}

// Each step of an opening waits for the server within one bound when it is
// first taken.  An opening that ran out of its bound goes on where it stands
// at the next call, and is looked at again without waiting: a server that
// never answers costs the run one bound, not one a tone.
bool PulseDevice::ensure_open()
{
    // Loaded when the device is first tried.
    if (pulse_ == nullptr) {
        pulse_ = load_library<Pulse>();
        if (pulse_ == nullptr) {
            return false;
        }
    }
    // A stream lost since the last tone (a server gone) is seen now, and
    // opened again, rather than found lost by the tone.
    if (ready() && take_in() && ready()) {
        return true;
    }
    const auto connected = [&] { return pulse_->pa_context_get_state(context_) == PA_CONTEXT_READY; };
    const auto stream_ready = [&] { return pulse_->pa_stream_get_state(stream_) == PA_STREAM_READY; };
    if (stage() == Stage::lost) {
        close(); // what failed, if anything
        if (!connect()) {
            close();
            return false;
        }
        if (stage() == Stage::connecting && !run_until(connected, server_answer_ms)) {
            return opening_failed();
        }
    } else if (stage() == Stage::connecting && !look(connected)) {
        return opening_failed();
    }
    if (stage() == Stage::connected) {
        if (!make_stream()) {
            close();
            return false;
        }
        // A stream asked for of a server that has answered gets the whole bound.
        if (!run_until(stream_ready, server_answer_ms)) {
            return opening_failed();
        }
    } else if (!look(stream_ready)) {
        return opening_failed();
    }
    stalled_ = false;
    return true;
}

// An opening not done within its bound is kept, to go on at the next call,
// unless the server failed.
bool PulseDevice::opening_failed()
{
    if (!good()) {
        close();
    }
    return false;
}

bool PulseDevice::connect()
{
    loop_ = pulse_->pa_mainloop_new();
    if (loop_ == nullptr) {
        return false;
    }
    context_ = pulse_->pa_context_new(pulse_->pa_mainloop_get_api(loop_), "countdown");
    // Never a server of its own: where none answers, ALSA's default is used.
    return context_ != nullptr &&
           pulse_->pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

// Made at the opening and kept between tones.
bool PulseDevice::make_stream()
{
    const pa_sample_spec spec{.format = PA_SAMPLE_S16NE, .rate = sample_rate, .channels = 1};
    stream_ = pulse_->pa_stream_new(context_, "tone", &spec, nullptr);
    if (stream_ == nullptr) {
        return false;
    }
    const auto unset = static_cast<std::uint32_t>(-1);
    const pa_buffer_attr attributes{.maxlength = unset,
                                    .tlength = target_frames * frame_bytes,
                                    .prebuf = unset,
                                    .minreq = request_frames * frame_bytes,
                                    .fragsize = unset};
    // Timing is asked for when a tone is reckoned, not kept up to date in
    // between: some 115 fewer context switches a run.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    return pulse_->pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) >= 0;
}

bool PulseDevice::wait_for(pa_operation* operation, std::int64_t bound_ms)
{
    if (operation == nullptr) {
        return false;
    }
    const bool done =
        run_until([&] { return pulse_->pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, bound_ms);
    pulse_->pa_operation_unref(operation);
    return done;
}

std::optional<ToneTimes> PulseDevice::play_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms,
                                                const Cancelled& cancelled)
{
    if (!ready()) {
        close();
        return std::nullopt;
    }
    // The opening just before took in what the server said since the last
    // tone: a sink suspended or resumed, room given back by one that took
    // nothing.  A sink that plays nothing is not written to, nor waited
    // for: its tone is not played, and the call goes on at once.
    if (suspended() || (stalled_ && pulse_->pa_stream_writable_size(stream_) == 0)) {
        return std::nullopt;
    }
    const std::vector<std::int16_t> samples = make_tone(frequency_hz, duration_ms);
    const std::int64_t tone_end = clock_() + duration_ms;
    const std::size_t total = samples.size() * frame_bytes;
    const auto* const data = static_cast<const void*>(samples.data());
    std::size_t done = 0;
    while (done < total) {
        const std::size_t room = pulse_->pa_stream_writable_size(stream_);
        if (room == static_cast<std::size_t>(-1)) {
            close();
            return std::nullopt;
        }
        if (room == 0) {
            const bool asked = stalled_
                                   ? plays_again(done, cancelled)
                                   : run_until([&] { return asked_or_suspended(); }, server_answer_ms, &cancelled);
            if (!asked) {
                after_wait_in_vain(cancelled());
                return std::nullopt;
            }
            if (suspended()) {
                drop_what_is_queued();
                return std::nullopt;
            }
            stalled_ = false; // it plays
            continue;
        }
        const std::size_t size = std::min(room, total - done);
        // A tone's first samples go where the server reads now: a stream
        // that ran dry after the last tone may have read on past it.
        const pa_seek_mode_t seek = done == 0 ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE;
        if (pulse_->pa_stream_write(stream_, static_cast<const char*>(data) + done, size, nullptr, 0, seek) < 0) {
            close();
            return std::nullopt;
        }
        done += size;
    }
    // A tone shorter than the server's start threshold starts when told.
    // The server answers in turn: the reckoning's answer comes after it.
    if (!sent(pulse_->pa_stream_trigger(stream_, nullptr, nullptr))) {
        close();
        return std::nullopt;
    }
    return reckon(tone_end);
}

bool PulseDevice::asked_or_suspended() const
{
    return pulse_->pa_stream_writable_size(stream_) != 0 || suspended();
}

// Room alone does not tell that a server which stalled plays again:
// pipewire-pulse answers, and empties the stream when told, while the
// PipeWire graph behind it stands still.  So the tone's first write, the
// stream's whole target, is started and given a glance, not a whole bound:
// a server that asks for more within it, or has played some of that write
// by its end, plays again.
bool PulseDevice::plays_again(std::size_t written, const Cancelled& cancelled)
{
    static_cast<void>(sent(pulse_->pa_stream_trigger(stream_, nullptr, nullptr)));
    if (run_until([&] { return asked_or_suspended(); }, server_glance_ms, &cancelled)) {
        return true;
    }
    if (!good() || cancelled() ||
        !wait_for(pulse_->pa_stream_update_timing_info(stream_, nullptr, nullptr), server_glance_ms)) {
        return false;
    }
    // The first write went where the server reads: what the stream holds
    // past that is what is left of it.
    const pa_timing_info* timing = pulse_->pa_stream_get_timing_info(stream_);
    return timing != nullptr && timing->write_index - timing->read_index < static_cast<std::int64_t>(written);
}

// By the server's clock: what it has not yet played of the stream, and the
// sink's own latency on top, which a slow sink adds to the heard time only.
ToneTimes PulseDevice::reckon(std::int64_t tone_end)
{
    std::int64_t to_sink_ms = 0;
    std::int64_t sink_ms = 0;
    // The server looked at the stream a transport's time after it was
    // asked: the reply's own way back is not counted.
    const std::int64_t asked_at = clock_();
    if (!wait_for(pulse_->pa_stream_update_timing_info(stream_, nullptr, nullptr), server_answer_ms)) {
        // A server that answers no more would not drain the tone either.
        after_wait_in_vain(false);
    } else if (const pa_timing_info* timing = pulse_->pa_stream_get_timing_info(stream_)) {
        to_sink_ms = std::max<std::int64_t>(0, bytes_ms(timing->write_index - timing->read_index)) +
                     static_cast<std::int64_t>(timing->transport_usec / 1000);
        sink_ms = static_cast<std::int64_t>(timing->sink_usec / 1000);
    }
    // The sink's latency is counted from the tone's end at the earliest:
    // pipewire-pulse counts a sample read a cycle before it plays.
    const std::int64_t played_at = asked_at + to_sink_ms;
    return bounded_times(tone_end, played_at, std::max(played_at, tone_end) + sink_ms);
}

// The server acknowledges a drain once its queue is empty, before the sink
// has played it: the stream runs on, so that nothing it holds is cut.  One
// taken for stalled is not waited for.
bool PulseDevice::finish_tone()
{
    if (stalled_ && ready()) {
        return true;
    }
    pa_operation* const drain = ready() ? pulse_->pa_stream_drain(stream_, nullptr, nullptr) : nullptr;
    if (drain == nullptr) {
        close();
        return false;
    }
    const bool drained =
        run_until([&] { return pulse_->pa_operation_get_state(drain) != PA_OPERATION_RUNNING || suspended(); },
                  server_drain_ms);
    pulse_->pa_operation_unref(drain);
    if (!drained) {
        after_wait_in_vain(false);
        return false;
    }
    // What a sink suspended in the tone still holds would play once it is
    // resumed, in the middle of something else.
    if (suspended()) {
        drop_what_is_queued();
    }
    return true;
}

// After a wait in vain: a server that failed, or a tone that nobody waits
// for any more, closes the stream; a server that answers no more, or takes
// nothing, keeps it, and later tones do not wait for it again for long.
void PulseDevice::after_wait_in_vain(bool tone_cancelled)
{
    if (tone_cancelled || !good()) {
        close();
        return;
    }
    drop_what_is_queued();
    stalled_ = true;
}

bool PulseDevice::sent(pa_operation* operation)
{
    if (operation == nullptr) {
        return false;
    }
    pulse_->pa_operation_unref(operation);
    return true;
}

// Dropped by the server when it gets to it: sent now, not waited for.
void PulseDevice::drop_what_is_queued()
{
    static_cast<void>(sent(pulse_->pa_stream_flush(stream_, nullptr, nullptr)));
    static_cast<void>(take_in());
}

void PulseDevice::close()
{
    if (pulse_ == nullptr) {
        return;
    }
    if (stream_ != nullptr) {
        pulse_->pa_stream_disconnect(stream_);
        pulse_->pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr) {
        pulse_->pa_context_disconnect(context_);
        pulse_->pa_context_unref(context_);
        context_ = nullptr;
    }
    if (loop_ != nullptr) {
        pulse_->pa_mainloop_free(loop_);
        loop_ = nullptr;
    }
    stalled_ = false;
}
