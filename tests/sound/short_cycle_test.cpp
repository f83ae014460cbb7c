// The tones with a neighbour client holding a PipeWire graph at a short
// cycle, by both PipeWire routes, held against a stock client's: runs of
// minutes that test the sound servers more than the code, and so left to the
// default build.
#include <cstddef>
#include <gtest/gtest.h>

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "expectations.h"
#include "recorded_run.h"
#include "routes.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace {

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
        const test::RecordedRun run = test::record_run(server, program, {}, GetParam().frames);
        EXPECT_TRUE(run.neighbour_ready) << server.log();
        EXPECT_EQ(run.outcome.exit_status, 0) << program.back();
        EXPECT_EQ(run.outcome.out, test::full_output) << program.back();
        const std::vector<test::Tone> recorded = run.tones();
        const std::vector<test::Tone> by_neighbour = test::find_tones(run.by_neighbour, test::sink_rate);
        // Where neither heard a tone, none is damaged in both.
        EXPECT_FALSE(recorded.empty()) << program.back() << ": the recorder heard no tone";
        EXPECT_FALSE(by_neighbour.empty()) << program.back() << ": the neighbour heard no tone";
        std::vector<int> damaged = test::damaged_in_both(recorded, by_neighbour, test::sink_rate);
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

INSTANTIATE_TEST_SUITE_P(Sound, ShortCycle, testing::ValuesIn(neighbours()), testing::PrintToStringParamName());

} // namespace
