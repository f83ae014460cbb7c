// The choice among devices: the first that opens plays, and one that was
// lost is tried once before the next, so that a server that hangs in its
// opening costs one opening's bound.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "first_that_opens.h"
#include "run_budget.h"
#include "scripted_device.h"
#include "tone_device.h"

namespace {

using test::Script;
using test::ScriptedDevice;

class Choice : public testing::Test {
protected:
    Choice()
    {
        std::vector<std::unique_ptr<ToneDevice>> devices;
        devices.push_back(std::make_unique<ScriptedDevice>(server, monotonic_ms));
        devices.push_back(std::make_unique<ScriptedDevice>(alsa, monotonic_ms));
        choice = std::make_unique<FirstThatOpens>(std::move(devices));
    }

    bool tone()
    {
        const auto played = choice->play_tone(523, 10, [] { return false; });
        return played.has_value() && choice->finish_tone();
    }

    Script server;
    Script alsa;
    std::unique_ptr<FirstThatOpens> choice;
};

TEST_F(Choice, TheFirstThatOpensPlaysAndIsKept)
{
    ASSERT_TRUE(choice->ensure_open());
    EXPECT_TRUE(tone());
    ASSERT_TRUE(choice->ensure_open());
    EXPECT_EQ(server.opens, 2);
    EXPECT_EQ(alsa.opens, 0);
    EXPECT_EQ(server.tones, 1);
}

TEST_F(Choice, OneLostIsTriedOnceThenTheNext)
{
    ASSERT_TRUE(choice->ensure_open());
    server.open = [] { return false; };
    ASSERT_TRUE(choice->ensure_open());
    EXPECT_EQ(server.opens, 2) << "the lost one tried again in the same round";
    EXPECT_EQ(alsa.opens, 1);
    EXPECT_TRUE(tone());
    EXPECT_EQ(alsa.tones, 1);
    EXPECT_EQ(server.tones, 0);
}

TEST_F(Choice, WhereNoneOpensEachIsTriedAgainInTurn)
{
    server.open = [] { return false; };
    alsa.open = [] { return false; };
    EXPECT_FALSE(choice->ensure_open());
    EXPECT_FALSE(tone());
    EXPECT_FALSE(choice->ensure_open());
    EXPECT_EQ(server.opens, 2);
    EXPECT_EQ(alsa.opens, 2);
    // The server back, it is chosen again before ALSA.
    server.open = [] { return true; };
    ASSERT_TRUE(choice->ensure_open());
    EXPECT_TRUE(tone());
    EXPECT_EQ(server.tones, 1);
    EXPECT_EQ(alsa.opens, 2);
}

} // namespace
