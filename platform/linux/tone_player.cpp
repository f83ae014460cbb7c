#include "tone_player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <utility>

#include "platform.h"
#include "run_budget.h"
#include "thread.h"
#include "tone_device.h"

namespace {

// Sleeps until `at` by `clock`, if that is still to come.
void sleep_until(const Clock& clock, std::int64_t at)
{
    const std::int64_t left = at - clock();
    if (left > 0) {
        Sleep(static_cast<std::uint32_t>(left));
    }
}

} // namespace

TonePlayer::TonePlayer(DeviceFactory make_device, Clock clock, const PlayerBounds& bounds)
    : clock_(std::move(clock)), bounds_(bounds)
{
    watch_continue_signals();
    // Opened now, so that the first tone finds it ready, as the later ones
    // do: loading the library and reaching a sound server take a while.
    channel_->posted = Job{.number = ++last_job_, .frequency_hz = 0, .duration_ms = 0};
    worker_ = start_thread([channel = channel_, make_device = std::move(make_device),
                            clock = clock_] { work(*channel, make_device, clock); },
                           bounds.worker_stack_bytes);
}

TonePlayer::~TonePlayer()
{
    if (worker_) {
        finish();
    }
}

bool TonePlayer::finish()
{
    if (!worker_) {
        return true;
    }
    const pthread_t worker = *worker_;
    worker_.reset();
    Channel& channel = *channel_;
    std::unique_lock lock(channel.mutex);
    // The final tone's drain is still going on when the program ends, and
    // then the device is closed, which may block on the same trouble as any
    // of its calls: the two together are given the tone's grace, so that the
    // tone's end is not cut off and the exit is not held up for long.  So is
    // a job that a call gave up on: its device's own bound may end just
    // after the call's.
    channel.quit = true;
    channel.changed.notify_all();
    RunBudget budget(clock_, bounds_.grace_ms, bounds_.step_ms);
    const bool ended = wait(lock, budget, [&] { return channel.closed; });
    lock.unlock();
    if (!ended) {
        pthread_detach(worker);
        return false;
    }
    pthread_join(worker, nullptr);
    // A slow sink plays the tone its latency after it took it: the process
    // ends as that is heard, not before.  The device bounds the reckoning.
    if (last_heard_at_) {
        sleep_until(clock_, *last_heard_at_);
    }
    return true;
}

template <typename Done>
bool TonePlayer::wait(std::unique_lock<std::mutex>& lock, RunBudget& budget, Done done, std::int64_t at_most_ms,
                      std::int64_t due_ms)
{
    // What went before this wait is not counted in it.
    bool left = budget.spend_elapsed();
    const std::int64_t ran_before = budget.ran_ms();
    while (!done()) {
        const std::int64_t waited_ms = budget.ran_ms() - ran_before;
        if (!left || waited_ms >= at_most_ms) {
            return false;
        }
        // Until the budget's end, or until the worker wakes it sooner.
        const std::int64_t slice_ms = waited_ms < due_ms ? due_ms - waited_ms : bounds_.step_ms;
        channel_->changed.wait_for(
            lock, std::chrono::milliseconds(budget.wait_ms(std::min(at_most_ms - waited_ms, slice_ms))));
        left = budget.spend_elapsed();
    }
    return true;
}

bool TonePlayer::wait_for_worker(std::unique_lock<std::mutex>& lock, RunBudget& budget, std::int64_t drain_ms)
{
    const Channel& channel = *channel_;
    const std::uint64_t busy_with = channel.posted ? channel.posted->number : channel.in_hand;
    if (busy_with == 0) {
        return true;
    }
    // A job waited for in vain once may be blocked for good: no later tone
    // call waits for it.
    if (busy_with == waited_out_) {
        return false;
    }
    // A job whose tone is answered has only its drain left, or the opening
    // of a device lost in it: that may take `drain_ms`.  The opening at
    // start is part of the first tone, and may take that tone's bound.
    const std::int64_t at_most_ms = channel.answered == busy_with ? drain_ms : unbounded;
    const auto put_down = [&] { return !channel.posted && channel.in_hand == 0; };
    // A worker on time has put its last job down by now.
    if (wait(lock, budget, put_down, at_most_ms, 0)) {
        return true;
    }
    waited_out_ = busy_with;
    return false;
}

bool TonePlayer::play(std::uint32_t frequency_hz, std::uint32_t duration_ms)
{
    if (!worker_) {
        return false;
    }
    const unsigned continue_signals_before = continue_signals.load();
    Channel& channel = *channel_;
    std::unique_lock lock(channel.mutex);
    // The call's one deadline: whatever it waits for, the worker or its
    // tone, it waits no longer than the tone and its grace, in time we ran.
    RunBudget budget(clock_, std::int64_t{duration_ms} + bounds_.grace_ms, bounds_.step_ms);
    // The last tone's drain has had a whole pause: a little more only.
    if (!wait_for_worker(lock, budget, bounds_.late_drain_ms)) {
        return false;
    }
    const std::uint64_t number = ++last_job_;
    channel.posted = Job{.number = number, .frequency_hz = frequency_hz, .duration_ms = duration_ms};
    channel.changed.notify_all();
    // A device on time answers before the tone's length is over.
    const auto answered = [&] { return channel.answered == number; };
    if (!wait(lock, budget, answered, unbounded, duration_ms)) {
        // A tone that comes late is not played.
        channel.cancelled = number;
        if (channel.posted) {
            channel.posted.reset();
        } else {
            waited_out_ = number;
        }
        return false;
    }
    if (!channel.times) {
        return false;
    }
    last_heard_at_ = channel.times->heard_at;
    const std::int64_t played_at = channel.times->played_at;
    lock.unlock();
    sleep_until(clock_, played_at);
    // A stop in the tone leaves the reckoning early by as much as the
    // stream stood still: one that runs in this process (PipeWire's ALSA
    // plugin) stops with it.  Then the tone is over once it is drained.
    if (continue_signals.load() != continue_signals_before) {
        lock.lock();
        wait_for_worker(lock, budget, bounds_.grace_ms);
    }
    return true;
}

void TonePlayer::wait_until_open(std::int64_t at_most_ms)
{
    if (!worker_) {
        return;
    }
    const Channel& channel = *channel_;
    std::unique_lock lock(channel_->mutex);
    RunBudget budget(clock_, at_most_ms, bounds_.step_ms);
    wait(lock, budget, [&] { return !channel.posted && channel.in_hand == 0; });
}

namespace {

// A device's call that finds no memory has failed (tone_device.h): on the
// worker, a thread of its own, an exception that left it would end the
// process.
template <typename Result, typename Call>
Result failing_without_memory(Result failed, Call call)
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return failed;
    }
}

} // namespace

void TonePlayer::work(Channel& channel, const DeviceFactory& make_device, const Clock& clock)
{
    // Named, so that a look at the process's threads tells it from the
    // sound library's.
    pthread_setname_np(pthread_self(), "tone player");
    // Where memory runs out for the device, every tone is silent, as with no
    // device.
    std::unique_ptr<ToneDevice> device =
        failing_without_memory(std::unique_ptr<ToneDevice>(), [&] { return make_device(clock); });
    while (const std::optional<Job> job = take_job(channel)) {
        do_job(channel, device.get(), *job);
        tell(channel, [&] { channel.in_hand = 0; });
    }
    device.reset();
    tell(channel, [&] { channel.closed = true; });
}

std::optional<TonePlayer::Job> TonePlayer::take_job(Channel& channel)
{
    std::unique_lock lock(channel.mutex);
    channel.changed.wait(lock, [&] { return channel.quit || channel.posted.has_value(); });
    std::optional<Job> job = channel.quit ? std::nullopt : std::exchange(channel.posted, std::nullopt);
    if (job) {
        channel.in_hand = job->number;
    }
    return job;
}

bool TonePlayer::quitting(Channel& channel)
{
    const std::lock_guard lock(channel.mutex);
    return channel.quit;
}

void TonePlayer::do_job(Channel& channel, ToneDevice* device, const Job& job)
{
    const ToneDevice::Cancelled cancelled = [&] {
        const std::lock_guard lock(channel.mutex);
        return channel.cancelled == job.number;
    };
    const auto ensure_open = [&] { return failing_without_memory(false, [&] { return device->ensure_open(); }); };
    // A device that cannot be opened is asked again at the next tone.
    const bool opened = device != nullptr && ensure_open();
    if (job.duration_ms == 0) {
        return;
    }
    std::optional<ToneTimes> times;
    if (opened && !cancelled()) {
        times = failing_without_memory(std::optional<ToneTimes>(), [&] {
            return device->play_tone(job.frequency_hz, job.duration_ms, cancelled);
        });
    }
    tell(channel, [&] {
        channel.answered = job.number;
        channel.times = times;
    });
    if (opened) {
        const bool finished =
            times.has_value() && failing_without_memory(false, [&] { return device->finish_tone(); });
        // A device lost in the tone or its drain (a sound server
        // restarted, say) is opened again at once, so that the next tone
        // need not wait for it; there is none once the player finishes.
        if (!finished && !quitting(channel)) {
            ensure_open();
        }
    }
}

template <typename Change>
void TonePlayer::tell(Channel& channel, Change change)
{
    {
        const std::lock_guard lock(channel.mutex);
        change();
    }
    channel.changed.notify_all();
}
