#include "tone_player.h"

#include <chrono>
#include <utility>

#include "platform.h"

TonePlayer::TonePlayer(DeviceFactory make_device, Clock clock, PlayerBounds bounds)
    : clock_(std::move(clock)), bounds_(bounds), worker_(work, channel_, std::move(make_device), clock_, bounds)
{
}

TonePlayer::~TonePlayer()
{
    {
        std::unique_lock lock(channel_->mutex);
        // The final tone's drain is still going on when the program ends:
        // it is given the tone's grace, so that its end is not cut off.  A
        // worker that is stuck, or trying a lost device again, may never
        // return; the process's exit ends it.
        if (!wait_until_free(lock, bounds_.grace_ms) || channel_->activity != Activity::idle) {
            worker_.detach();
            return;
        }
        channel_->quit = true;
    }
    channel_->changed.notify_all();
    worker_.join();
}

template <typename Done>
bool TonePlayer::wait(std::unique_lock<std::mutex>& lock, std::int64_t budget_ms, Done done)
{
    RunBudget budget(clock_, budget_ms, bounds_.longest_step_ms);
    while (!done()) {
        if (!budget.left()) {
            return false;
        }
        channel_->changed.wait_for(lock, std::chrono::milliseconds(bounds_.slice_ms));
    }
    return true;
}

bool TonePlayer::wait_until_free(std::unique_lock<std::mutex>& lock, std::int64_t budget_ms)
{
    const Channel& channel = *channel_;
    // A worker found stuck once is only looked at after that: it may be
    // blocked for good, and then no tone should wait for it again.
    stuck_ = !wait(lock, stuck_ ? 0 : budget_ms,
                   [&] { return channel.activity == Activity::idle || channel.activity == Activity::reopening; });
    return !stuck_;
}

bool TonePlayer::play(std::uint32_t frequency_hz, std::uint32_t duration_ms)
{
    Channel& channel = *channel_;
    std::unique_lock lock(channel.mutex);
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
    channel.heard_at.reset();
    channel.failed = false;
    channel.changed.notify_all();
    if (!wait(lock, std::int64_t{duration_ms} + bounds_.grace_ms,
              [&] { return channel.heard_at.has_value() || channel.failed; }) ||
        channel.failed) {
        channel.wanted = false; // a tone that comes late is not played
        stuck_ = !channel.failed;
        return false;
    }
    const std::int64_t left = *channel.heard_at - clock_();
    lock.unlock();
    if (left > 0) {
        Sleep(static_cast<std::uint32_t>(left));
    }
    return true;
}

void TonePlayer::work(const std::shared_ptr<Channel>& channel_pointer, const DeviceFactory& make_device,
                      const Clock& clock, PlayerBounds bounds)
{
    Channel& channel = *channel_pointer;
    const std::unique_ptr<ToneDevice> device = make_device(clock);
    const auto report = [&](auto&& change) {
        {
            const std::lock_guard lock(channel.mutex);
            change();
        }
        channel.changed.notify_all();
    };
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
            if (channel.quit) {
                return;
            }
            request = *channel.request;
            channel.request.reset();
        }
        // A device that cannot be opened is asked again at the next tone.
        const bool opened = device->open();
        bool wanted = false;
        {
            const std::lock_guard lock(channel.mutex);
            wanted = channel.wanted;
        }
        std::optional<std::int64_t> heard_at;
        if (opened && wanted) {
            RunBudget budget(clock, std::int64_t{request.duration_ms} + bounds.grace_ms, bounds.longest_step_ms);
            heard_at = device->start_tone(request.frequency_hz, request.duration_ms, budget);
        }
        if (!heard_at.has_value()) {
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
            channel.heard_at = heard_at;
            channel.activity = Activity::draining;
        });
        if (device->finish_tone()) {
            report([&] { channel.activity = Activity::idle; });
        } else {
            reopen();
        }
    }
}
