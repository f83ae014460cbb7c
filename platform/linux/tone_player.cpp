#include "tone_player.h"

#include <chrono>
#include <cstddef>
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
#include "tone_device.h"

namespace {

// The sound libraries make threads of their own (libpulse's main loop), with
// the process's default stack, which is RLIMIT_STACK and may be far too
// small for them.  So the default is never less than the worker's.
void raise_default_stack(std::size_t stack_bytes)
{
    pthread_attr_t defaults{};
    std::size_t default_bytes = 0;
    if (pthread_getattr_default_np(&defaults) != 0) {
        return;
    }
    if (pthread_attr_getstacksize(&defaults, &default_bytes) == 0 && default_bytes < stack_bytes &&
        pthread_attr_setstacksize(&defaults, stack_bytes) == 0) {
        pthread_setattr_default_np(&defaults);
    }
    pthread_attr_destroy(&defaults);
}

// A thread with a stack of the given size, or none where the system will not
// make one (a container's task limit, a user's process limit, an
// address-space limit): std::thread would throw, and takes its stack size
// from RLIMIT_STACK, which may be far too small for the sound libraries.
std::optional<pthread_t> start_thread(std::function<void()> run, std::size_t stack_bytes)
{
    raise_default_stack(stack_bytes);
    using Body = std::function<void()>;
    auto body = std::make_unique<Body>(std::move(run));
    pthread_attr_t attributes{};
    if (pthread_attr_init(&attributes) != 0) {
        return std::nullopt;
    }
    std::optional<pthread_t> thread;
    pthread_t id{};
    Body* const given = body.release(); // the thread's own once it runs
    if (pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
        pthread_create(
            &id, &attributes,
            [](void* start) -> void* {
                const std::unique_ptr<Body> owned(static_cast<Body*>(start));
                (*owned)();
                return nullptr;
            },
            given) == 0) {
        thread = id;
    } else {
        const std::unique_ptr<Body> unstarted(given);
    }
    pthread_attr_destroy(&attributes);
    return thread;
}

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
    worker_ = start_thread([channel = channel_, make_device = std::move(make_device), clock = clock_,
                            bounds] { work(channel, make_device, clock, bounds); },
                           bounds.worker_stack_bytes);
}

TonePlayer::~TonePlayer()
{
    if (!worker_) {
        return;
    }
    {
        std::unique_lock lock(channel_->mutex);
        // The final tone's drain is still going on when the program ends:
        // it is given the tone's grace, so that its end is not cut off.  A
        // worker that is stuck, or trying a lost device again, may never
        // return; the process's exit ends it.
        if (!wait_until_free(lock, bounds_.grace_ms) || channel_->activity != Activity::idle) {
            pthread_detach(*worker_);
            return;
        }
        channel_->quit = true;
    }
    channel_->changed.notify_all();
    pthread_join(*worker_, nullptr);
    // A slow sink plays the tone its latency after it took it: the process
    // ends as that is heard, not before.  The device bounds the reckoning.
    if (last_heard_at_) {
        sleep_until(clock_, *last_heard_at_);
    }
}

template <typename Done>
bool TonePlayer::wait(std::unique_lock<std::mutex>& lock, RunBudget& budget, Done done)
{
    while (!done()) {
        if (!budget.spend_elapsed()) {
            return false;
        }
        // Until the budget's end: the worker wakes it sooner.
        channel_->changed.wait_for(lock, std::chrono::milliseconds(budget.wait_ms()));
    }
    return true;
}

bool TonePlayer::wait_until_free(std::unique_lock<std::mutex>& lock, std::int64_t budget_ms)
{
    const Channel& channel = *channel_;
    // A worker found stuck once is only looked at after that: it may be
    // blocked for good, and then no tone should wait for it again.
    RunBudget budget(clock_, stuck_ ? 0 : budget_ms, bounds_.longest_step_ms);
    stuck_ = !wait(lock, budget,
                   [&] { return channel.activity == Activity::idle || channel.activity == Activity::reopening; });
    return !stuck_;
}

bool TonePlayer::play(std::uint32_t frequency_hz, std::uint32_t duration_ms)
{
    if (!worker_) {
        return false;
    }
    Channel& channel = *channel_;
    std::unique_lock lock(channel.mutex);
    // The device being opened at start is part of the first tone, and waited
    // for within the tone's bound: a stuck server costs that bound once.
    RunBudget tone_budget(clock_, std::int64_t{duration_ms} + bounds_.grace_ms, bounds_.longest_step_ms);
    if (channel.activity == Activity::opening &&
        (stuck_ || !wait(lock, tone_budget, [&] { return channel.activity != Activity::opening; }))) {
        stuck_ = true;
        return false;
    }
    // A drain still going on when a whole pause has gone by is stuck, unless
    // this process was stopped meanwhile: so the wait counts afresh, in time
    // that we ran.  Trying a lost device again may block on a stopped server:
    // it costs no tone a wait.
    if (!wait_until_free(lock, bounds_.late_drain_ms) || channel.activity == Activity::reopening) {
        return false;
    }
    channel.request = Request{frequency_hz, duration_ms};
    channel.activity = Activity::playing;
    channel.wanted = true;
    channel.done_at.reset();
    channel.failed = false;
    channel.changed.notify_all();
    if (!wait(lock, tone_budget, [&] { return channel.done_at.has_value() || channel.failed; }) || channel.failed) {
        channel.wanted = false; // a tone that comes late is not played
        stuck_ = !channel.failed;
        return false;
    }
    last_heard_at_ = channel.done_at->heard_at;
    const std::int64_t played_at = channel.done_at->played_at;
    lock.unlock();
    sleep_until(clock_, played_at);
    return true;
}

void TonePlayer::work(const std::shared_ptr<Channel>& channel_pointer, const DeviceFactory& make_device,
                      const Clock& clock, PlayerBounds bounds)
{
    Channel& channel = *channel_pointer;
    // Named, so that a look at the process's threads tells it from the
    // sound library's.
    pthread_setname_np(pthread_self(), "tone player");
    // Where memory runs out, for the device or for a tone's samples, the
    // tone is silent, as with no device.
    std::unique_ptr<ToneDevice> device;
    try {
        device = make_device(clock);
    } catch (const std::bad_alloc&) {
        device.reset();
    }
    const auto report = [&](auto&& change) {
        {
            const std::lock_guard lock(channel.mutex);
            change();
        }
        channel.changed.notify_all();
    };
    // Opened now, so that the first tone finds it ready, as the later ones
    // do: loading the library and reaching a sound server take a while.
    if (device != nullptr) {
        device->open();
    }
    report([&] { channel.activity = Activity::idle; });
    // A device lost mid-tone (a sound server restarted, say) is tried again
    // at once, so that the next tone need not wait for it.
    const auto reopen = [&] {
        report([&] { channel.activity = Activity::reopening; });
        device->open();
        report([&] { channel.activity = Activity::idle; });
    };
    for (;;) {
        Request request{};
        {
            std::unique_lock lock(channel.mutex);
            channel.changed.wait(lock, [&] { return channel.quit || channel.request.has_value(); });
            if (channel.quit || !channel.request.has_value()) {
                return;
            }
            request = *channel.request;
            channel.request.reset();
        }
        // A device that cannot be opened is asked again at the next tone.
        const bool opened = device != nullptr && device->open();
        bool wanted = false;
        {
            const std::lock_guard lock(channel.mutex);
            wanted = channel.wanted;
        }
        std::optional<ToneTimes> done_at;
        if (opened && wanted) {
            RunBudget budget(clock, std::int64_t{request.duration_ms} + bounds.grace_ms, bounds.longest_step_ms);
            try {
                done_at = device->start_tone(request.frequency_hz, request.duration_ms, budget);
            } catch (const std::bad_alloc&) {
                done_at.reset();
            }
        }
        if (!done_at.has_value()) {
            report([&] {
                channel.failed = true;
                channel.activity = Activity::idle;
            });
            if (opened && wanted) {
                reopen();
            }
            continue;
        }
        report([&] {
            channel.done_at = done_at;
            channel.activity = Activity::draining;
        });
        if (device->finish_tone()) {
            report([&] { channel.activity = Activity::idle; });
        } else {
            reopen();
        }
    }
}
