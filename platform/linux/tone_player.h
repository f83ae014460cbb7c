// Plays tones on a device that lives on a worker thread, so that a sound
// server which is stopped or hung, and so blocks any call for good, holds the
// countdown up for a bounded time only: then it goes on without sound.
//
// The worker owns the device and takes one job at a time from a slot: the
// opening at start, then each tone.  A call posts its job, numbered, and
// waits for that job's answer alone, within one deadline.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>

#include "run_budget.h"
#include "tone_device.h"
#include "wait_bounds.h"

// wait_bounds.h says what each is; tests make them short.
struct PlayerBounds {
    std::int64_t grace_ms = tone_grace_ms;
    std::int64_t late_drain_ms = tone_late_drain_ms;
    std::int64_t step_ms = stop_step_ms;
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
    // Finishes, where that was not done.
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    // Returns once the device reckons the tone played, or, where the process
    // was stopped in it, once it is drained; false, at once or within the
    // tone's length and grace, when no tone could be played (also when the
    // worker thread could not be made).  One caller at a time.
    bool play(std::uint32_t frequency_hz, std::uint32_t duration_ms);

    // Waits until the device is opened, or for `at_most_ms` of run time.
    void wait_until_open(std::int64_t at_most_ms);

    // Waits for the last tone's drain and the device's closing within the
    // grace, and then until that tone is heard: so a program that ends after
    // its last tone does not cut it, nor waits for good on a device that
    // hangs.  False where the worker is still busy then, stuck in the
    // device: it is left to run, and the caller had best end the process
    // before the libraries under it are torn down.  Once only: no tone
    // plays after it.
    bool finish();

private:
    struct Job {
        std::uint64_t number;
        std::uint32_t frequency_hz;
        std::uint32_t duration_ms; // 0: only open the device
    };

    // All that passes between the player and the worker, which may outlive
    // the player when stuck.
    struct Channel {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Job> posted; // not yet taken by the worker
        std::uint64_t in_hand = 0; // the job the worker is on, until its drain is done; 0 when none
        std::uint64_t answered = 0; // the last tone job whose times are below
        std::optional<ToneTimes> times; // of that tone; none when it could not be played
        std::uint64_t cancelled = 0; // the last job that its caller stopped waiting for
        bool quit = false; // no job comes any more: the worker closes its device
        bool closed = false; // the worker has closed its device, and ends
    };

    static constexpr std::int64_t unbounded = std::numeric_limits<std::int64_t>::max();

    // Waits until `done` holds, woken by the worker, while the budget lasts
    // and until `at_most_ms` more of it are spent.  Until `due_ms` of it,
    // when a worker on time is done, it sleeps to its end; past that, the
    // worker late, it looks again every step, so that a stop then moves the
    // bound's end on by no more than its own length.
    template <typename Done>
    bool wait(std::unique_lock<std::mutex>& lock, RunBudget& budget, Done done, std::int64_t at_most_ms = unbounded,
              std::int64_t due_ms = unbounded);
    // Waits for the worker to be free for a new job, giving a drain at most
    // `drain_ms`; false when it is not free within its bound.
    bool wait_for_worker(std::unique_lock<std::mutex>& lock, RunBudget& budget, std::int64_t drain_ms);

    // The worker's loop: a job at a time until the player quits, then the
    // device closed.
    static void work(Channel& channel, const DeviceFactory& make_device, const Clock& clock);
    // The next job, once posted; none once the player quits.
    static std::optional<Job> take_job(Channel& channel);
    static void do_job(Channel& channel, ToneDevice* device, const Job& job);
    static bool quitting(Channel& channel);
    // Changes the channel under its lock, and wakes whoever waits on it.
    template <typename Change>
    static void tell(Channel& channel, Change change);

    Clock clock_;
    PlayerBounds bounds_;
    std::shared_ptr<Channel> channel_ = std::make_shared<Channel>();
    std::optional<pthread_t> worker_; // none where no thread could be made, or once finished
    std::uint64_t last_job_ = 0;
    std::uint64_t waited_out_ = 0; // a job that held a call up to its bound, and so holds none again
    std::optional<std::int64_t> last_heard_at_; // of the last tone played
};
