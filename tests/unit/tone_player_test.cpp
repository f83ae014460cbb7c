// The tone player's bounds and retries, with a device and a clock of the
// test's own: a stop, a stuck device, a lost one and a slow one, each in a
// fraction of a second.
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <ratio>
#include <thread>
#include <utility>

#include "run_budget.h"
#include "scripted_device.h"
#include "tone_device.h"
#include "tone_player.h"

namespace {

using namespace std::chrono_literals;
using test::Gate;
using test::Script;
using test::ScriptedDevice;
using test::TestClock;

constexpr std::uint32_t tone_ms = 30;
constexpr PlayerBounds bounds{.grace_ms = 200, .late_drain_ms = 100, .longest_step_ms = 20};

class Player : public testing::Test {
protected:
    // The player is made by each test, after its script is set.
    TonePlayer& player()
    {
        if (!player_) {
            player_ = std::make_unique<TonePlayer>(
                [this](const Clock& device_clock) {
                    return std::make_unique<ScriptedDevice>(script, device_clock);
                },
                [this] { return clock.now(); }, bounds);
        }
        return *player_;
    }

    // How long one tone call takes, in real time.
    std::pair<bool, double> timed_play()
    {
        const auto start = std::chrono::steady_clock::now();
        const bool played = player().play(523, tone_ms);
        return {played,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()};
    }

    void TearDown() override
    {
        // No worker is left in a call of the test's past its end.
        release.open();
        for (int i = 0; i < 200 && script.in_calls > 0; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        player_.reset();
    }

    TestClock clock;
    Script script;
    Gate release;
    std::unique_ptr<TonePlayer> player_;
};

TEST_F(Player, PlaysEachToneForItsLength)
{
    for (int i = 0; i < 3; ++i) {
        const auto [played, ms] = timed_play();
        EXPECT_TRUE(played);
        EXPECT_GE(ms, tone_ms - 1);
        EXPECT_LT(ms, tone_ms + 100);
    }
    EXPECT_EQ(script.opens, 4); // at start, then asked at each tone, opened once in the device's own reckoning
    EXPECT_EQ(script.tones, 3);
}

// The device is opened as the player starts, before any tone is asked for,
// and a first tone that comes while that goes on waits for it.
TEST_F(Player, DeviceIsOpenedAtStartAndTheFirstToneWaitsForIt)
{
    script.open = [] {
        std::this_thread::sleep_for(60ms);
        return true;
    };
    const auto [played, ms] = timed_play();
    EXPECT_TRUE(played);
    EXPECT_GE(ms, tone_ms + 50);
    EXPECT_EQ(script.tones, 1);

    Script ready;
    player_ = std::make_unique<TonePlayer>(
        [&](const Clock& device_clock) { return std::make_unique<ScriptedDevice>(ready, device_clock); },
        [this] { return clock.now(); }, bounds);
    for (int i = 0; i < 200 && ready.opens == 0; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(ready.opens, 1);
    EXPECT_EQ(ready.tones, 0);
}

// An opening at start that never ends costs the first tone its own bound,
// no more, and no later tone waits for it; once it ends, tones play.
TEST_F(Player, StuckOpeningAtStartCostsTheFirstToneItsBoundOnly)
{
    std::atomic<int> opens{0};
    script.open = [&] {
        if (++opens == 1) {
            release.wait();
        }
        return true;
    };
    const auto [played, ms] = timed_play();
    EXPECT_FALSE(played);
    EXPECT_GE(ms, tone_ms + bounds.grace_ms - 5);
    EXPECT_LT(ms, tone_ms + bounds.grace_ms + 100);
    EXPECT_LT(timed_play().second, 50) << "a later tone waited for the opening";
    EXPECT_EQ(script.tones, 0);

    release.open();
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(timed_play().first);
}

// A slow sink plays each tone its latency after it took it: the tone call
// returns when it is played, so the countdown keeps its beat, and the
// player's end waits until the last one is heard, so it is not cut off.
TEST_F(Player, SlowSinkKeepsTheBeatAndIsHeardOutAtTheEnd)
{
    script.sink_latency_ms = 150;
    for (int i = 0; i < 2; ++i) {
        const auto [played, ms] = timed_play();
        EXPECT_TRUE(played);
        EXPECT_GE(ms, tone_ms - 1);
        EXPECT_LT(ms, tone_ms + 60) << "the call waited for the sink's latency";
    }
    const auto start = std::chrono::steady_clock::now();
    player_.reset();
    const double ended_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ended_ms, script.sink_latency_ms - 5) << "ended before the last tone was heard";
    EXPECT_LT(ended_ms, script.sink_latency_ms + 100);
}

// The process stopped in the middle of a tone, both threads at once: the
// clock jumps far past the tone's bound, and nothing is given up.
TEST_F(Player, StopMidToneGivesNothingUp)
{
    script.start_tone = [&](std::uint32_t duration_ms, RunBudget& budget,
                            std::int64_t) -> std::optional<std::int64_t> {
        clock.jump(10'000);
        std::this_thread::sleep_for(10ms);
        if (!budget.spend_elapsed()) {
            return std::nullopt; // the device's own bound spent on the stop
        }
        return clock.now() + duration_ms;
    };
    EXPECT_TRUE(timed_play().first);
    script.start_tone = Script{}.start_tone;
    EXPECT_TRUE(timed_play().first);
    EXPECT_EQ(script.tones, 2);
}

// Stopped while the last tone drains: the next tone waits for the drain
// afresh, as long as the process runs, and plays.
TEST_F(Player, StopDuringTheDrainGivesNothingUp)
{
    script.finish_tone = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(tone_ms + 10)); // the next call waits by then
        clock.jump(10'000);
        std::this_thread::sleep_for(30ms);
        return true;
    };
    EXPECT_TRUE(timed_play().first);
    EXPECT_TRUE(timed_play().first);
    EXPECT_EQ(script.tones, 2);
}

// A device that takes no samples holds the tone call up for its bound, and
// no later tone waits for it; once it answers again, tones play.
TEST_F(Player, StuckDeviceIsGivenUpInBoundAndTriedWhenItAnswers)
{
    // The stuck call is still under way on the worker when the device
    // answers again, so its script may not be replaced then, only told.
    std::atomic<bool> stuck{true};
    script.start_tone = [&](std::uint32_t duration_ms, RunBudget&,
                            std::int64_t now) -> std::optional<std::int64_t> {
        if (!stuck) {
            return now + duration_ms;
        }
        release.wait();
        return std::nullopt;
    };
    const auto [played, ms] = timed_play();
    EXPECT_FALSE(played);
    EXPECT_GE(ms, tone_ms + bounds.grace_ms - 5);
    EXPECT_LT(ms, tone_ms + bounds.grace_ms + 100);
    for (int i = 0; i < 3; ++i) {
        const auto [later_played, later_ms] = timed_play();
        EXPECT_FALSE(later_played);
        EXPECT_LT(later_ms, 50) << "a later tone waited for a stuck device";
    }
    EXPECT_EQ(script.tones, 1);

    stuck = false;
    release.open();
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(timed_play().first);
}

// A drain that never ends costs the next tone the late-drain bound once.
TEST_F(Player, StuckDrainCostsOneBoundOnly)
{
    script.finish_tone = [&] {
        release.wait();
        return true;
    };
    EXPECT_TRUE(timed_play().first);
    const auto [played, ms] = timed_play();
    EXPECT_FALSE(played);
    EXPECT_GE(ms, bounds.late_drain_ms - 5);
    EXPECT_LT(ms, bounds.late_drain_ms + 100);
    EXPECT_LT(timed_play().second, 50);
}

// A device lost mid-tone is opened again at once, in the background, and
// the next tone plays on it.
TEST_F(Player, LostDeviceIsOpenedAgainForTheNextTone)
{
    int calls = 0;
    script.start_tone = [&](std::uint32_t duration_ms, RunBudget&,
                            std::int64_t now) -> std::optional<std::int64_t> {
        if (++calls == 2) {
            return std::nullopt;
        }
        return now + duration_ms;
    };
    EXPECT_TRUE(timed_play().first);
    EXPECT_FALSE(timed_play().first);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(script.opens, 4); // at start, the two tones', and the try after the loss
    EXPECT_TRUE(timed_play().first);
    EXPECT_EQ(script.tones, 3);
}

// Trying a lost device again on a server that does not answer costs no
// tone a wait: the tone calls are silent at once until it answers.
TEST_F(Player, ReopeningThatBlocksCostsNoWait)
{
    std::atomic<int> opens{0};
    script.open = [&] {
        if (++opens == 2) {
            release.wait();
        }
        return true;
    };
    script.start_tone = [&](std::uint32_t, RunBudget&, std::int64_t) -> std::optional<std::int64_t> {
        return std::nullopt; // lost
    };
    EXPECT_FALSE(timed_play().first);
    std::this_thread::sleep_for(20ms);
    for (int i = 0; i < 3; ++i) {
        const auto [played, ms] = timed_play();
        EXPECT_FALSE(played);
        EXPECT_LT(ms, 50);
    }
    script.start_tone = Script{}.start_tone;
    release.open();
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(timed_play().first);
}

// No device at all: every tone call asks again, and returns at once.
TEST_F(Player, NoDeviceIsAskedEachToneAndCostsNothing)
{
    script.open = [] { return false; };
    for (int i = 0; i < 3; ++i) {
        const auto [played, ms] = timed_play();
        EXPECT_FALSE(played);
        EXPECT_LT(ms, 50);
    }
    EXPECT_EQ(script.opens, 4); // at start, then at each tone
    EXPECT_EQ(script.tones, 0);
}

// Where no thread can be made (a task limit, an address-space limit), every
// tone call returns at once, having asked for no device.
TEST_F(Player, NoThreadMeansEveryToneIsSilentAtOnce)
{
    PlayerBounds no_room = bounds;
    no_room.worker_stack_bytes = std::size_t{1} << 46; // more than the address space holds
    std::atomic<int> devices{0};
    player_ = std::make_unique<TonePlayer>(
        [&](const Clock&) {
            ++devices;
            return std::unique_ptr<ToneDevice>();
        },
        [this] { return clock.now(); }, no_room);
    for (int i = 0; i < 3; ++i) {
        const auto [played, ms] = timed_play();
        EXPECT_FALSE(played);
        EXPECT_LT(ms, 50);
    }
    EXPECT_EQ(devices, 0);
}

// A tone whose samples find no memory is silent, and the next one plays.
TEST_F(Player, ToneWithoutMemoryIsSilentAndTheNextPlays)
{
    int calls = 0;
    script.start_tone = [&](std::uint32_t duration_ms, RunBudget&,
                            std::int64_t now) -> std::optional<std::int64_t> {
        if (++calls == 1) {
            throw std::bad_alloc();
        }
        return now + duration_ms;
    };
    const auto [played, ms] = timed_play();
    EXPECT_FALSE(played);
    EXPECT_LT(ms, 50);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(timed_play().first);
}

// A slow device that still takes the tone within its bound is not given up.
TEST_F(Player, SlowDeviceWithinItsBoundPlays)
{
    script.start_tone = [&](std::uint32_t duration_ms, RunBudget& budget,
                            std::int64_t) -> std::optional<std::int64_t> {
        const std::int64_t until = clock.now() + duration_ms + (bounds.grace_ms / 2);
        while (clock.now() < until) {
            if (!budget.spend_elapsed()) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(5ms);
        }
        return clock.now();
    };
    const auto [played, ms] = timed_play();
    EXPECT_TRUE(played);
    EXPECT_GE(ms, tone_ms + (bounds.grace_ms / 2) - 5);
}

// A device that does not answer when the program ends is left behind: the
// exit waits no longer than the tone's grace.
TEST_F(Player, ExitWaitsForTheLastDrainWithinItsGrace)
{
    script.finish_tone = [&] {
        release.wait();
        return true;
    };
    EXPECT_TRUE(timed_play().first);
    const auto start = std::chrono::steady_clock::now();
    player_.reset();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(bounds.grace_ms - 5));
    EXPECT_LT(waited, std::chrono::milliseconds(bounds.grace_ms + 100));
}

} // namespace
