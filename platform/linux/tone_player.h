// Plays tones on a device that lives on a worker thread, so that a sound
// server which is stopped or hung, and so blocks any call for good, holds the
// countdown up for a bounded time only: then it goes on without sound.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>

#include "run_budget.h"
#include "tone_device.h"

struct PlayerBounds {
    std::int64_t grace_ms = 1000; // how long past its tone a device may hold the countdown up
    std::int64_t late_drain_ms = 200; // how long the next tone waits for a drain still going on
    // How far past its deadline a wait may wake and still count it all: one
    // that wakes later was stopped, and counts this much (see RunBudget).
    std::int64_t longest_step_ms = 50;
    // The worker's stack, whatever RLIMIT_STACK says: alsa-lib, its plugins
    // and libpulse run on it.
    std::size_t worker_stack_bytes = std::size_t{1} << 20;
};

class TonePlayer {
public:
    // The device is made and opened on the worker thread, where its calls
    // are made, as soon as the player is: so it is ready for the first tone.
    using DeviceFactory = std::function<std::unique_ptr<ToneDevice>(const Clock&)>;

    TonePlayer(DeviceFactory make_device, Clock clock, const PlayerBounds& bounds = {});
    // Waits for the last tone's drain, and until it is heard, within its
    // bound: so a program that ends after its last tone does not cut it off.
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    // Returns once the device reckons the tone played; false, at once or
    // within the tone's bound, when no tone could be played (also when the
    // worker thread could not be made).
    bool play(std::uint32_t frequency_hz, std::uint32_t duration_ms);

private:
    struct Request {
        std::uint32_t frequency_hz;
        std::uint32_t duration_ms;
    };

    enum class Activity {
        opening, // opening the device at start, before any tone is asked for
        idle,
        playing, // opening the device, or writing a tone
        draining, // the tone is written; the device is taking its last samples
        reopening, // the device was lost: trying it again before the next tone
    };

    // Shared with the worker, which may outlive the player when stuck.
    struct Channel {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Request> request;
        Activity activity = Activity::opening;
        bool wanted = false; // someone still waits for the current tone
        std::optional<ToneTimes> done_at; // when the device reckons the current tone played and heard
        bool failed = false; // the current tone cannot be played
        bool quit = false;
    };

    // Waits until `done` holds or the budget is spent, woken by the worker.
    template <typename Done>
    bool wait(std::unique_lock<std::mutex>& lock, RunBudget& budget, Done done);
    // Waits for the last tone's drain to end; false when the device is stuck.
    bool wait_until_free(std::unique_lock<std::mutex>& lock, std::int64_t budget_ms);

    static void work(const std::shared_ptr<Channel>& channel, const DeviceFactory& make_device, const Clock& clock,
                     PlayerBounds bounds);

    Clock clock_;
    PlayerBounds bounds_;
    std::shared_ptr<Channel> channel_ = std::make_shared<Channel>();
    std::optional<pthread_t> worker_; // none where no thread could be made
    bool stuck_ = false; // the worker was found blocked in the device, maybe for good
    std::optional<std::int64_t> last_heard_at_; // of the last tone played
};
