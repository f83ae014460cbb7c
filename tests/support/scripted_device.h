// A tone device whose every call does what a test's script says, a gate
// that holds a scripted call until the test lets it go, and a clock that a
// test can jump: the tone player's tests, without a sound device.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "run_budget.h"
#include "tone_device.h"

namespace test {

// Real time with an offset that a test can jump, as a stop of the whole
// process makes it jump.
struct TestClock {
    std::atomic<std::int64_t> offset_ms{0};
    std::int64_t now() const
    {
        return monotonic_ms() + offset_ms.load();
    }
    void jump(std::int64_t ms)
    {
        offset_ms += ms;
    }
};

// A device whose every call does what the test says; by default each tone
// is played and heard at its end, and the drain is quick.
struct Script {
    std::function<bool()> open = [] { return true; };
    std::function<std::optional<std::int64_t>(std::uint32_t duration_ms, const ToneDevice::Cancelled&,
                                              std::int64_t now)>
        play_tone = [](std::uint32_t duration_ms, const ToneDevice::Cancelled&, std::int64_t now) {
            return now + duration_ms;
        };
    std::function<bool()> finish_tone = [] { return true; };
    std::function<void()> close = [] {};
    std::int64_t sink_latency_ms = 0; // how long after it is played each tone is heard
    std::atomic<int> opens{0};
    std::atomic<int> tones{0};
    std::atomic<int> in_calls{0}; // calls under way on the worker
};

class ScriptedDevice final : public ToneDevice {
public:
    ScriptedDevice(Script& script, Clock clock) : script_(script), clock_(std::move(clock))
    {
    }
    ~ScriptedDevice() override
    {
        const InCall in_call(script_);
        script_.close();
    }
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;
    bool ensure_open() override
    {
        const InCall in_call(script_);
        ++script_.opens;
        return script_.open();
    }
    std::optional<ToneTimes> play_tone(std::uint32_t /*frequency_hz*/, std::uint32_t duration_ms,
                                       const Cancelled& cancelled) override
    {
        const InCall in_call(script_);
        ++script_.tones;
        const std::optional<std::int64_t> played_at = script_.play_tone(duration_ms, cancelled, clock_());
        if (!played_at) {
            return std::nullopt;
        }
        return ToneTimes{.played_at = *played_at, .heard_at = *played_at + script_.sink_latency_ms};
    }
    bool finish_tone() override
    {
        const InCall in_call(script_);
        return script_.finish_tone();
    }

private:
    struct InCall {
        explicit InCall(Script& script) : script_(script)
        {
            ++script_.in_calls;
        }
        ~InCall()
        {
            --script_.in_calls;
        }
        InCall(const InCall&) = delete;
        InCall& operator=(const InCall&) = delete;
        Script& script_;
    };

    Script& script_;
    Clock clock_;
};

// Lets a scripted call block until the test lets it go: a minute at most,
// past which the test's binary ends, saying so.
class Gate {
public:
    void wait()
    {
        std::unique_lock lock(mutex_);
        if (!open_.wait_for(lock, std::chrono::minutes(1), [&] { return opened_; })) {
            throw std::runtime_error("a gate that the test never opened");
        }
    }
    void open()
    {
        {
            const std::lock_guard lock(mutex_);
            opened_ = true;
        }
        open_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable open_;
    bool opened_ = false;
};

} // namespace test
