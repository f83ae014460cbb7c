// The tone player's bounds and retries, with a device and a clock of the
// test's own: a stop, a stuck device, a lost one and a slow one, most in a
// fraction of a second, none in more than a few seconds.
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <poll.h>
#include <ratio>
#include <string>
#include <thread>
#include <utility>

#include "run_budget.h"
#include "scripted_device.h"
#include "stopped_copy.h"
#include "tone_device.h"
#include "tone_player.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;
using test::Gate;
using test::Script;
using test::ScriptedDevice;
using test::TestClock;

constexpr std::uint32_t tone_ms = 30;
constexpr PlayerBounds bounds{.grace_ms = 200, .late_drain_ms = 100, .step_ms = 20};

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
                [this] { return clock.now(); }, bounds_in_use);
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

    // Waits until no call of the script is under way on the worker.
    std::string worker_out_of_calls()
    {
        return test::poll_until(1s, "the worker out of the script's calls",
                                [this] { return script.in_calls == 0; });
    }

    void TearDown() override
    {
        // No worker is left in a call of the test's past its end.
        release.open();
        EXPECT_EQ(worker_out_of_calls(), "");
        player_.reset();
    }

    TestClock clock;
    Script script;
    Gate release;
    PlayerBounds bounds_in_use = bounds;
    std::unique_ptr<TonePlayer> player_;
};

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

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
    ASSERT_EQ(test::poll_until(1s, "the opening at start", [&] { return ready.opens > 0; }), "");
    EXPECT_EQ(ready.opens, 1);
    EXPECT_EQ(ready.tones, 0);
    player_.reset(); // its device closes on `ready`
}

// The wait at start-up ends with the opening, and the first tone then
// starts at once; an opening that takes longer than its bound ends it there.
TEST_F(Player, WaitUntilOpenEndsWithTheOpening)
{
    std::atomic<int> opens{0};
    script.open = [&] {
        if (++opens == 1) {
            std::this_thread::sleep_for(60ms);
        }
        return true;
    };
    const auto start = std::chrono::steady_clock::now();
    player().wait_until_open(200);
    EXPECT_GE(ms_since(start), 55);
    EXPECT_LT(ms_since(start), 150);
    const auto [played, ms] = timed_play();
    EXPECT_TRUE(played);
    EXPECT_LT(ms, tone_ms + 30) << "the first tone waited for the opening";
}

TEST_F(Player, WaitUntilOpenEndsAtItsBound)
{
    script.open = [&] {
        release.wait();
        return true;
    };
    const auto start = std::chrono::steady_clock::now();
    player().wait_until_open(100);
    EXPECT_GE(ms_since(start), 95);
    EXPECT_LT(ms_since(start), 200);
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

// Closing the device at the end may block on the same trouble as any of
// its calls: the player's end waits for a slow close, within the grace,
// and for no more than the grace where it never returns.
TEST_F(Player, SlowClosingIsWaitedForWithinTheGrace)
{
    std::atomic<bool> closed{false};
    script.close = [&] {
        std::this_thread::sleep_for(100ms);
        closed = true;
    };
    EXPECT_TRUE(timed_play().first);
    const auto start = std::chrono::steady_clock::now();
    player_.reset();
    EXPECT_TRUE(closed) << "the end did not wait for the close";
    EXPECT_GE(ms_since(start), 95);
    EXPECT_LT(ms_since(start), bounds.grace_ms);
}

TEST_F(Player, StuckClosingHoldsTheEndUpForTheGraceOnly)
{
    script.close = [&] { release.wait(); };
    EXPECT_TRUE(timed_play().first);
    const auto start = std::chrono::steady_clock::now();
    player_.reset();
    EXPECT_GE(ms_since(start), bounds.grace_ms - 5);
    EXPECT_LT(ms_since(start), bounds.grace_ms + 100);
}

// A device lost mid-tone is opened again at once, before the next tone,
// which plays on it.
TEST_F(Player, LostDeviceIsOpenedAgainForTheNextTone)
{
    std::atomic<int> calls{0};
    script.play_tone = [&](std::uint32_t duration_ms, const ToneDevice::Cancelled&,
                           std::int64_t now) -> std::optional<std::int64_t> {
        if (++calls == 2) {
            return std::nullopt;
        }
        return now + duration_ms;
    };
    EXPECT_TRUE(timed_play().first);
    EXPECT_FALSE(timed_play().first);
    EXPECT_TRUE(timed_play().first);
    EXPECT_EQ(script.opens, 5); // at start, the three tones', and the try after the loss
    EXPECT_EQ(script.tones, 3);
}

// Something of the device sticks until the test lets it go: the call that
// meets it costs one bound, no more, and the calls after it are silent at
// once, reaching no device, until it is let go; then tones play again.
enum class Sticks {
    opening_at_start, // costs the first tone its own bound
    tone, // a device that takes no samples
    drain, // costs the next tone the late-drain bound
    reopening, // a lost device opened again on a server that does not answer
};
struct StuckCase {
    const char* name;
    Sticks sticks;
    std::int64_t bound_ms; // what the call that meets it costs
    int tones_while_stuck; // tones that reached the device meanwhile
};

void PrintTo(const StuckCase& stuck_case, std::ostream* out)
{
    *out << stuck_case.name;
}

class StuckPlayer : public Player, public testing::WithParamInterface<StuckCase> {
protected:
    // The script for the case, stuck until `stuck` is cleared and the
    // gate opened.  The stuck call is still under way on the worker when
    // it is let go, so the script may not be replaced then, only told.
    void arrange(Sticks sticks)
    {
        script.open = [this, sticks] {
            // At start, for a tone, then after the tone's loss.
            const int nth = ++opens;
            if ((sticks == Sticks::opening_at_start && nth == 1) || (sticks == Sticks::reopening && nth == 3)) {
                release.wait();
            }
            return true;
        };
        script.play_tone = [this, sticks](std::uint32_t duration_ms, const ToneDevice::Cancelled&,
                                          std::int64_t now) -> std::optional<std::int64_t> {
            if (stuck && sticks == Sticks::tone) {
                release.wait();
                return std::nullopt;
            }
            if (stuck && sticks == Sticks::reopening) {
                return std::nullopt; // lost
            }
            return now + duration_ms;
        };
        script.finish_tone = [this, sticks] {
            if (stuck && sticks == Sticks::drain) {
                release.wait();
            }
            return true;
        };
    }

    std::atomic<bool> stuck{true};
    std::atomic<int> opens{0};
};

TEST_P(StuckPlayer, CostsOneBoundThenNothingUntilLetGo)
{
    const StuckCase& c = GetParam();
    arrange(c.sticks);
    // What leads to it: a tone whose drain sticks, or one that is lost.
    if (c.sticks == Sticks::drain) {
        EXPECT_TRUE(timed_play().first);
    } else if (c.sticks == Sticks::reopening) {
        EXPECT_FALSE(timed_play().first);
    }
    const auto [played, ms] = timed_play();
    EXPECT_FALSE(played);
    EXPECT_GE(ms, c.bound_ms - 5);
    EXPECT_LT(ms, c.bound_ms + 100);
    for (int i = 0; i < 3; ++i) {
        const auto [later_played, later_ms] = timed_play();
        EXPECT_FALSE(later_played);
        EXPECT_LT(later_ms, 50) << "a later tone waited for what sticks";
    }
    EXPECT_EQ(script.tones, c.tones_while_stuck);

    stuck = false;
    release.open();
    EXPECT_EQ(test::poll_until(1s, "a tone played once let go", [this] { return timed_play().first; }), "");
}

INSTANTIATE_TEST_SUITE_P(Player, StuckPlayer,
                         testing::Values(StuckCase{"OpeningAtStart", Sticks::opening_at_start,
                                                   tone_ms + bounds.grace_ms, 0},
                                         StuckCase{"Tone", Sticks::tone, tone_ms + bounds.grace_ms, 1},
                                         StuckCase{"Drain", Sticks::drain, bounds.late_drain_ms, 1},
                                         StuckCase{"Reopening", Sticks::reopening, bounds.late_drain_ms, 1}),
                         testing::PrintToStringParamName());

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
    std::atomic<int> calls{0};
    script.play_tone = [&](std::uint32_t duration_ms, const ToneDevice::Cancelled&,
                           std::int64_t now) -> std::optional<std::int64_t> {
        if (++calls == 1) {
            throw std::bad_alloc();
        }
        return now + duration_ms;
    };
    const auto [played, ms] = timed_play();
    EXPECT_FALSE(played);
    EXPECT_LT(ms, 50);
    EXPECT_TRUE(timed_play().first);
}

// A slow device that still takes the tone within its bound is not given up.
TEST_F(Player, SlowDeviceWithinItsBoundPlays)
{
    script.play_tone = [&](std::uint32_t duration_ms, const ToneDevice::Cancelled& cancelled,
                           std::int64_t) -> std::optional<std::int64_t> {
        const std::int64_t until = clock.now() + duration_ms + (bounds.grace_ms / 2);
        while (clock.now() < until) {
            if (cancelled()) {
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

// A tone's reckoning is made as its last sample is written.  Where the
// process was stopped in the tone, a stream that runs in it stood still
// meanwhile and the reckoning is early: the call waits for the drain, within
// its own bound, of which the stop cost a step only: so even a tone longer
// than the grace is waited out.  Without a stop it does not wait.
TEST_F(Player, ToneStoppedInIsOverOnceDrained)
{
    constexpr std::int64_t long_tone_ms = bounds.grace_ms + 50;
    constexpr std::int64_t written_before_end_ms = 20;
    constexpr auto drain_takes = 120ms;
    for (const bool stopped : {false, true}) {
        script.play_tone = [&](std::uint32_t duration_ms, const ToneDevice::Cancelled&, std::int64_t now) {
            std::this_thread::sleep_for(std::chrono::milliseconds(duration_ms - written_before_end_ms));
            if (stopped) {
                note_continue(clock.now()); // as the signal's handler does
            }
            return now + duration_ms;
        };
        script.finish_tone = [&] {
            std::this_thread::sleep_for(drain_takes);
            return true;
        };
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(player().play(523, long_tone_ms));
        const double ms = ms_since(start);
        const double drained_ms = static_cast<double>(long_tone_ms - written_before_end_ms) +
                                  std::chrono::milliseconds(drain_takes).count();
        if (stopped) {
            EXPECT_GE(ms, drained_ms - 5);
        } else {
            EXPECT_LT(ms, drained_ms - 50);
        }
        player_.reset();
    }
}

// The process stopped (SIGSTOP, then SIGCONT) while the player waits: a stop
// shorter than the wait's bound, which is over before the wait would end,
// and one longer than every bound.  The device meanwhile takes `needs_ms` of
// its own run time, within the bound; the stop moves the wait's end on by
// no more than its own length, and where the player slept through the
// tone's length, the run before it.
// A device stuck in a tone is given up once the tone's bound has run, in
// time that the process ran.
enum class Where { opening, tone, drain, exit, long_tone, stuck_tone };
struct StopCase {
    const char* what;
    Where where;
    std::int64_t needs_ms; // for a long or stuck tone, its length
    std::int64_t stop_at_ms;
    std::int64_t stop_ms;
};

void PrintTo(const StopCase& stop_case, std::ostream* out)
{
    *out << stop_case.what;
}

// Sleeps until `ms` of the process's run time have gone by, as a device
// that has that much still to play does: a stop moves its end on.
void run_for(std::int64_t ms)
{
    std::int64_t ran = 0;
    while (ran < ms) {
        const std::int64_t before = monotonic_ms();
        std::this_thread::sleep_for(5ms);
        const std::int64_t slept = monotonic_ms() - before;
        ran += slept <= 20 ? slept : 5;
    }
}

constexpr PlayerBounds stop_bounds{.grace_ms = 400, .late_drain_ms = 200, .step_ms = 20};

// What the case's device does.
void arrange(const StopCase& stop, Script& script, std::atomic<int>& calls, std::atomic<bool>& drained)
{
    switch (stop.where) {
    case Where::opening:
        script.open = [&, stop] {
            if (++calls == 1) {
                run_for(stop.needs_ms);
            }
            return true;
        };
        break;
    case Where::tone:
        script.play_tone = [stop](std::uint32_t, const ToneDevice::Cancelled& cancelled,
                                  std::int64_t) -> std::optional<std::int64_t> {
            run_for(stop.needs_ms);
            if (cancelled()) {
                return std::nullopt;
            }
            return monotonic_ms();
        };
        break;
    case Where::long_tone:
        // A tone longer than the grace, stopped early: once continued, its
        // drain is waited for, within what is left of the call's bound.
        script.play_tone = [](std::uint32_t duration_ms, const ToneDevice::Cancelled&,
                              std::int64_t) -> std::optional<std::int64_t> {
            run_for(duration_ms - 20);
            return monotonic_ms() + 20;
        };
        script.finish_tone = [&] {
            run_for(150);
            drained = true;
            return true;
        };
        break;
    case Where::stuck_tone:
        script.play_tone = [](std::uint32_t, const ToneDevice::Cancelled& cancelled,
                              std::int64_t) -> std::optional<std::int64_t> {
            while (!cancelled()) {
                std::this_thread::sleep_for(5ms);
            }
            return std::nullopt;
        };
        break;
    case Where::drain:
    case Where::exit:
        script.finish_tone = [&, stop] {
            if (++calls == 1) {
                run_for(stop.needs_ms);
                drained = true;
            }
            return true;
        };
        break;
    }
}

// The child's side: plays as the case says, in a copy of this binary of its
// own, where no other test's threads run; its exit status tells how it went.
// Each call, the player's end too, lasts no longer than its bound, the stop
// and a step; a stop within the tone's length, while the player sleeps
// without looking, also the run time before it, which is counted a step at
// most: when a stop began, nothing tells.
int play_in_child(const StopCase& stop)
{
    std::atomic<int> calls{0};
    std::atomic<bool> drained{false};
    Script script;
    arrange(stop, script, calls, drained);
    const bool long_tone = stop.where == Where::long_tone || stop.where == Where::stuck_tone;
    const auto duration_ms = static_cast<std::uint32_t>(long_tone ? stop.needs_ms : tone_ms);
    int failures = 0;
    const std::int64_t before_stop_ms = stop.stop_at_ms < duration_ms ? stop.stop_at_ms : stop_bounds.step_ms;
    const auto within = [&](std::int64_t bound_ms, const auto& call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        constexpr double slack_ms = 50;
        if (ms_since(start) > static_cast<double>(bound_ms + stop.stop_ms + before_stop_ms) + slack_ms) {
            failures |= 16;
        }
        return ms_since(start);
    };
    const std::int64_t call_bound_ms = std::int64_t{duration_ms} + stop_bounds.grace_ms;
    // The parent's stop counts from here.
    if (!test::stop_counts_from_now()) {
        return 8;
    }
    {
        TonePlayer player(
            [&](const Clock& device_clock) { return std::make_unique<ScriptedDevice>(script, device_clock); },
            monotonic_ms, stop_bounds);
        bool played = false;
        const double first_ms = within(call_bound_ms, [&] { played = player.play(523, duration_ms); });
        if (stop.where == Where::stuck_tone) {
            // Given up, having had all of its bound.
            const std::int64_t least_ms = call_bound_ms + stop.stop_ms - stop_bounds.step_ms;
            failures |= played ? 1 : 0;
            failures |= first_ms < static_cast<double>(least_ms) ? 32 : 0;
            // Out of the script before it goes: the worker ends its tone
            // once it sees it cancelled.
            failures |=
                test::poll_until(1s, "the stuck tone cancelled", [&] { return script.in_calls == 0; }).empty() ? 0
                                                                                                               : 64;
        } else {
            failures |= played ? 0 : 1;
        }
        if (stop.where == Where::drain) {
            within(call_bound_ms, [&] { failures |= player.play(523, duration_ms) ? 0 : 2; });
        }
        within(stop_bounds.grace_ms, [&] { player.finish(); });
    }
    if ((stop.where == Where::exit || stop.where == Where::long_tone) && !drained) {
        failures |= 4; // the drain was given up
    }
    return failures;
}

constexpr const char* child_variable = "TONE_PLAYER_TEST_CHILD";

class Stopped : public testing::TestWithParam<StopCase> {};

TEST_P(Stopped, GivesNothingUpAndTakesNoMore)
{
    const StopCase& stop = GetParam();
    if (test::in_stopped_copy(child_variable)) {
        std::_Exit(play_in_child(stop));
    }
    const test::StoppedCopy copy = test::run_stopped_copy(
        child_variable, std::chrono::milliseconds(stop.stop_at_ms), std::chrono::milliseconds(stop.stop_ms));
    ASSERT_EQ(copy.failure, "");
    EXPECT_EQ(copy.exit_status, 0) << "1: the first tone was given up, or the stuck one played; 2: the second "
                                      "given up; 4: a drain given up; 16: a call past its bound, the stop and "
                                      "the run before it; 32: the stuck tone given up before its bound and the "
                                      "stop";
}

// The bounds are 430 ms for a tone, 200 for a drain and 400 for the exit;
// 1000 for the long tone and 1500 for the stuck one.
INSTANTIATE_TEST_SUITE_P(Player, Stopped,
                         testing::Values(StopCase{"ShortInTheOpeningAtStart", Where::opening, 250, 100, 300},
                                         StopCase{"LongInTheOpeningAtStart", Where::opening, 250, 100, 700},
                                         StopCase{"ShortInATone", Where::tone, 250, 100, 300},
                                         StopCase{"LongInATone", Where::tone, 250, 100, 700},
                                         StopCase{"ShortInADrain", Where::drain, 120, 50, 150},
                                         StopCase{"LongInADrain", Where::drain, 120, 50, 700},
                                         StopCase{"ShortInTheLastDrainAtExit", Where::exit, 250, 100, 300},
                                         StopCase{"LongInTheLastDrainAtExit", Where::exit, 250, 100, 700},
                                         StopCase{"EarlyInAToneLongerThanTheGrace", Where::long_tone, 600, 50, 300},
                                         StopCase{"ShortInAStuckTone", Where::stuck_tone, 1100, 200, 300},
                                         StopCase{"ShortLateInAStuckTone", Where::stuck_tone, 1100, 1200, 300},
                                         StopCase{"LongInAStuckTone", Where::stuck_tone, 1100, 200, 2000}),
                         testing::PrintToStringParamName());

// Each call is answered for its own tone alone.  A tone is lost, and the
// worker opens the device again; the next call, which may come while it
// does, finds a device so slow that it gives its tone up; a third call at
// once must not be taken while the worker still writes the second, nor
// answered by the second's end.
TEST_F(Player, EachCallIsAnsweredForItsOwnTone)
{
    bounds_in_use = {.grace_ms = 30, .late_drain_ms = 100, .step_ms = 20};
    enum class Kind { lost, slow, quick };
    std::atomic<Kind> next{Kind::quick};
    script.play_tone = [&](std::uint32_t duration_ms, const ToneDevice::Cancelled&,
                           std::int64_t now) -> std::optional<std::int64_t> {
        switch (next.load()) {
        case Kind::lost: return std::nullopt;
        case Kind::slow: // far past its bound, and deaf to the cancel
            std::this_thread::sleep_for(std::chrono::milliseconds(duration_ms + bounds_in_use.grace_ms + 100));
            return clock.now();
        case Kind::quick: break;
        }
        return now + duration_ms;
    };
    constexpr std::uint32_t short_ms = 5;
    int slow_taken = 0;
    for (int round = 0; round < 30; ++round) {
        next = Kind::lost;
        EXPECT_FALSE(player().play(523, short_ms)) << "round " << round;
        next = Kind::slow;
        const int before_second = script.tones;
        const bool second = player().play(523, short_ms);
        EXPECT_FALSE(second) << "round " << round;
        // cppcheck-suppress knownConditionTrueFalse ; the worker counts script.tones meanwhile
        if (script.tones > before_second) {
            ++slow_taken;
        }
        next = Kind::quick;
        const int before_third = script.tones;
        const auto third_start = std::chrono::steady_clock::now();
        const bool third = player().play(523, short_ms);
        // cppcheck-suppress knownConditionTrueFalse ; the worker counts script.tones meanwhile
        if (script.tones > before_second && third) {
            // Taken at once only if the second was not taken at all.
            // cppcheck-suppress knownConditionTrueFalse ; as above
            EXPECT_GT(script.tones, before_third) << "round " << round << ": answered by the slow tone's end";
            EXPECT_GE(ms_since(third_start), short_ms - 1) << "round " << round;
        }
        // The slow tone is over before the next round.
        ASSERT_EQ(worker_out_of_calls(), "") << "round " << round;
    }
    // Else the third calls met no slow tone, and the checks above none.
    EXPECT_GT(slow_taken, 0) << "no round had its slow tone taken by the worker";
}

} // namespace
