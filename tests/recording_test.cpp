// The real binary's tones, recorded through a private sound server.  These
// run alone (RUN_SERIAL): a machine busy with other tests can starve the
// server or the program and leave a gap in a tone that is no fault of theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <numbers>
#include <ostream>
#include <string>
#include <thread>

#include "expectations.h"
#include "process.h"
#include "retry.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace {

using namespace std::chrono_literals;

using test::tone_ms;

// Ten tones, each whole.
void expect_whole_tones(const std::vector<test::Tone>& tones)
{
    ASSERT_EQ(tones.size(), std::size(tone_ms)) << "tones:" << test::describe(tones);
    for (std::size_t i = 0; i < tones.size(); ++i) {
        EXPECT_EQ(test::tone_fault(tones[i], tone_ms[i], test::sink_rate), "") << "tone " << i + 1;
    }
}

// Each kind of sound server, by each route that ALSA's "default" takes to it.
class Recording : public testing::TestWithParam<test::Server> {};

TEST_P(Recording, TonesAndSilencesFollowTheCountdown)
{
    test::run_again_once_if_pipewire_fails(GetParam(), [] {
        test::SoundServer server(GetParam());
        ASSERT_TRUE(server.ready()) << server.log();
        server.start_recording();
        const test::Outcome outcome = test::run(PROGRAM_PATH, {.environment = server.client_environment()});
        const std::vector<test::Tone> tones = test::find_tones(server.stop_recording(), test::sink_rate);

        EXPECT_EQ(outcome.exit_status, 0);
        EXPECT_EQ(outcome.out, test::full_output);
        EXPECT_EQ(outcome.err, "");
        // Each tone call returns once its tone has sounded: 15.7 s in all.
        EXPECT_GE(outcome.seconds, 15.7);
        EXPECT_LT(outcome.seconds, 17.0);

        expect_whole_tones(tones);
        // The silence before each tone: a pause, and two around the silent line 1.
        // A sound server starts and ends a stream on its own cycles (a PipeWire
        // graph's are 21 ms), so the silence heard is the pause to within about
        // one of them.  A tone call that returns well before its tone has played,
        // or long after, is out of bounds.
        constexpr double silence_before_ms[] = {0, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 2000};
        for (std::size_t i = 1; i < tones.size() && i < std::size(tone_ms); ++i) {
            const double silence = tones[i].start_ms - (tones[i - 1].start_ms + tones[i - 1].duration_ms);
            EXPECT_GE(silence, silence_before_ms[i] - 25) << "before tone " << i + 1;
            EXPECT_LE(silence, silence_before_ms[i] + 60) << "before tone " << i + 1;
        }
    });
}

// A machine whose every core is busy with other work still gets each tone
// whole: the program keeps the device fed, and nothing of a tone is lost.
TEST_P(Recording, BusyMachineLeavesTheTonesWhole)
{
    test::run_again_once_if_pipewire_fails(GetParam(), [] {
        test::SoundServer server(GetParam());
        ASSERT_TRUE(server.ready()) << server.log();
        server.start_recording();
        const test::Outcome outcome = test::run(
            PROGRAM_PATH,
            {.environment = server.client_environment(), .meanwhile = [](int, const std::atomic<bool>& ended) {
                 std::vector<std::jthread> busy;
                 for (unsigned i = 0; i < std::max(2U, std::thread::hardware_concurrency()); ++i) {
                     busy.emplace_back([&ended] {
                         while (!ended.load(std::memory_order_relaxed)) {
                         }
                     });
                 }
             }});
        const std::vector<test::Tone> tones = test::find_tones(server.stop_recording(), test::sink_rate);

        test::expect_clean_run(outcome);
        expect_whole_tones(tones);
    });
}

INSTANTIATE_TEST_SUITE_P(Sound, Recording, testing::ValuesIn(test::available_servers()),
                         [](const testing::TestParamInfo<test::Server>& param_info) {
                             return test::name_of(param_info.param);
                         });

// A neighbour client (a voice call, a game, a browser's WebRTC) asks the
// PipeWire graph for a short latency, and the whole graph runs at its cycle.
struct Neighbour {
    test::Server server;
    unsigned frames;
};

std::string name_of(const Neighbour& neighbour)
{
    return test::name_of(neighbour.server) + "_" + std::to_string(neighbour.frames) + "Frames";
}

// So that test listings name the case rather than dump its bytes.
void PrintTo(const Neighbour& neighbour, std::ostream* out)
{
    *out << name_of(neighbour);
}

std::vector<Neighbour> neighbours()
{
    std::vector<Neighbour> cases;
    for (const test::Server server : test::available_servers()) {
        if (server != test::Server::pulseaudio) {
            for (const unsigned frames : {512U, 256U, 128U}) {
                cases.push_back({server, frames}); // cppcheck-suppress useStlAlgorithm
            }
        }
    }
    return cases;
}

class ShortCycle : public testing::TestWithParam<Neighbour> {
protected:
    // One run of `program`: the tones that both the neighbour and the test's
    // recorder heard damaged.
    static std::vector<int> damaged_in_a_run(test::SoundServer& server, const std::vector<std::string>& program)
    {
        const test::RecordedRun run = test::record_run(server, GetParam().frames, program);
        EXPECT_TRUE(run.neighbour_ready) << server.log();
        EXPECT_EQ(run.outcome.exit_status, 0) << program.back();
        EXPECT_EQ(run.outcome.out, test::full_output) << program.back();
        const std::vector<test::Tone> recorded = test::find_tones(run.recorded, test::sink_rate);
        std::vector<int> damaged =
            test::damaged_in_both(recorded, test::find_tones(run.by_neighbour, test::sink_rate), test::sink_rate);
        std::cout << program.back() << ": " << damaged.size() << " damaged;";
        for (const int tone : damaged) {
            std::cout << " " << tone + 1;
        }
        std::cout << "; recorded:" << test::describe(recorded) << "\n";
        return damaged;
    }
};

// In this condition a stock client, aplay with the countdown's own buffer,
// loses a tone now and then, and on a busy or virtual machine every client
// of the graph loses cycles at once, at times nearly every tone.  So the
// countdown and aplay play the same pattern of tones in turn on one server,
// and the countdown may damage up to two tones more than aplay did.
// Otherwise another pair of runs decides, up to three: where both clients
// lose about four tones in ten, one pair in ten comes out three apart by
// chance, while a fault of the countdown's own shows in every pair.
TEST_P(ShortCycle, TonesNoWorseThanAStockClient)
{
    constexpr int pairs = 3;
    test::SoundServer server(GetParam().server);
    ASSERT_TRUE(server.ready()) << server.log();
    bool worse = false;
    for (int pair = 0; pair < pairs; ++pair) {
        const std::size_t ours = damaged_in_a_run(server, {PROGRAM_PATH}).size();
        const std::size_t aplay = damaged_in_a_run(server, {"/bin/bash", APLAY_COUNTDOWN}).size();
        worse = ours > aplay + 2;
        if (!worse) {
            break;
        }
    }
    EXPECT_FALSE(worse) << "the countdown damaged more tones than aplay, in " << pairs << " pairs of runs running";
}

INSTANTIATE_TEST_SUITE_P(Sound, ShortCycle, testing::ValuesIn(neighbours()),
                         [](const testing::TestParamInfo<Neighbour>& param_info) {
                             return name_of(param_info.param);
                         });

// With descriptor 1 closed at start, the sound layer's own descriptors take
// the lowest free numbers; the countdown's lines must not land in them.
TEST(Reliability, OutputClosedLeavesTheTonesWhole)
{
    test::SoundServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    server.start_recording();
    const test::Outcome outcome =
        test::run(PROGRAM_PATH, {.environment = server.client_environment(), .output = test::Output::closed});
    const std::vector<test::Tone> tones = test::find_tones(server.stop_recording(), test::sink_rate);

    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.err, "");
    expect_whole_tones(tones);
}

// A server that keeps falling behind, as on a busy machine, still gets each
// tone whole: the end of a tone is not cut off because the program reckoned
// it played.
//
// Only PulseAudio: a PipeWire daemon that is held up loses the time itself,
// as its sink keeps to its clock, and so does a recorder in the same graph.
TEST(Reliability, LaggingServerLeavesTheTonesWhole)
{
    test::SoundServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    server.start_recording();
    const test::Outcome outcome = test::run(PROGRAM_PATH, {.environment = server.client_environment(),
                                                           .meanwhile = [&](int, const std::atomic<bool>& ended) {
                                                               while (!ended) {
                                                                   std::this_thread::sleep_for(50ms);
                                                                   server.stall(50ms);
                                                               }
                                                           }});
    // A stalled server leaves gaps within a tone, which are not what this test
    // is after: it looks for sound lost, and for a tone's end cut off.
    const std::vector<test::Tone> tones = test::find_tones(server.stop_recording(), test::sink_rate, 200);

    test::expect_clean_run(outcome);
    ASSERT_EQ(tones.size(), std::size(tone_ms));
    for (std::size_t i = 0; i < tones.size(); ++i) {
        SCOPED_TRACE("tone " + std::to_string(i + 1));
        EXPECT_GE(tones[i].duration_ms - tones[i].gap_ms, tone_ms[i] - 3);
        EXPECT_LT(tones[i].edge_peak, tones[i].peak / 2) << "no fade at an end";
    }
}

// LeakSanitizer's check at exit stops each thread with ptrace, whose SIGSTOP
// a SIGCONT that comes before the stop discards; the check then waits for
// that stop for ever, with every signal blocked.  A storm without its 3 ms
// rest hangs most sanitized runs so.  Here, where the storm goes on to the
// end, the sanitized program goes without that check (every other run of it
// has it), and a program built without sanitizers ignores the setting.
std::vector<std::string> without_leak_check_at_exit(std::vector<std::string> environment)
{
    const std::string name = "ASAN_OPTIONS=";
    const char* options = std::getenv("ASAN_OPTIONS");
    std::erase_if(environment, [&](const std::string& variable) { return variable.starts_with(name); });
    environment.push_back(name + (options != nullptr ? std::string(options) + ":" : "") + "detect_leaks=0");
    return environment;
}

// Window resizes, child and continue signals, many a second, neither shorten
// a pause nor cut a tone short.
TEST(Reliability, SignalStormChangesNothing)
{
    test::SoundServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    server.start_recording();
    int sent = 0;
    const test::Outcome outcome =
        test::run(PROGRAM_PATH, {.environment = without_leak_check_at_exit(server.client_environment()),
                                 .meanwhile = [&](int pid, const std::atomic<bool>& ended) {
                                     while (!ended) {
                                         for (const int signal_number : {SIGWINCH, SIGCHLD, SIGCONT}) {
                                             kill(pid, signal_number);
                                             ++sent;
                                         }
                                         std::this_thread::sleep_for(3ms);
                                     }
                                 }});
    const std::vector<test::Tone> tones = test::find_tones(server.stop_recording(), test::sink_rate);

    EXPECT_GT(sent, 3000);
    test::expect_clean_run(outcome);
    EXPECT_GE(outcome.seconds, 15.7);
    test::expect_tones_and_pauses_in_full(outcome);
    expect_whole_tones(tones);
}

} // namespace
