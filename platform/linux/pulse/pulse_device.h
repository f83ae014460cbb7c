// A stream on a PulseAudio server (or PipeWire's pipewire-pulse), spoken to
// in its own protocol through libpulse, whose main loop runs on the calling
// thread: the tone player's worker.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "pulse_library.h"
#include "run_budget.h"
#include "tone_device.h"

class PulseDevice final : public ToneDevice {
public:
    explicit PulseDevice(Clock clock);
    ~PulseDevice() override;
    PulseDevice(const PulseDevice&) = delete;
    PulseDevice& operator=(const PulseDevice&) = delete;

    bool ensure_open() override;
    std::optional<ToneTimes> play_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms,
                                       const Cancelled& cancelled) override;
    bool finish_tone() override;

private:
    // Runs the main loop until `done` holds; false once the server fails,
    // the tone is cancelled or `bound_ms` of run time are spent.  It sleeps
    // until the server says something, or a step at most where the tone
    // may be cancelled.
    bool run_until(const std::function<bool()>& done, std::int64_t bound_ms, const Cancelled* cancelled = nullptr);
    // Takes in what the server has sent since the loop last ran, without
    // waiting; false once the server fails.
    bool take_in();
    // Takes in what the server has sent, without waiting, and tells whether
    // `done` holds then.
    bool look(const std::function<bool()>& done);
    // Where the opening stands: a step at a time, each waited for in turn.
    enum class Stage { lost, connecting, connected, making_stream, ready };
    Stage stage() const;
    bool good() const;
    bool ready() const;
    bool opening_failed();
    bool suspended() const;
    bool connect();
    bool make_stream();
    bool wait_for(pa_operation* operation, std::int64_t bound_ms);
    // An operation sent and not waited for; false where it could not be.
    bool sent(pa_operation* operation);
    bool asked_or_suspended() const;
    bool plays_again(std::size_t written, const Cancelled& cancelled);
    ToneTimes reckon(std::int64_t tone_end);
    void after_wait_in_vain(bool tone_cancelled);
    void drop_what_is_queued();
    void close();

    Clock clock_;
    const Pulse* pulse_ = nullptr; // loaded at the first opening
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // The server took or answered nothing for a whole bound: later tones
    // are not written to while it has no room, and give it a glance, not a
    // bound, to play; its drains are not waited for.
    bool stalled_ = false;
};
