// Every core busy, through PipeWire by each route: each tone whole, as
// through PulseAudio (tests/sound), but PipeWire's graph then loses a cycle
// of a stream now and then on its own (docs/testing.md), so CI leaves these out.
#include <gtest/gtest.h>

#include <vector>

#include "busy_machine.h"
#include "routes.h"

namespace {

std::vector<test::Server> pipewire_servers()
{
    std::vector<test::Server> servers = test::available_servers();
    std::erase(servers, test::Server::pulseaudio);
    return servers;
}

class BusyMachine : public testing::TestWithParam<test::Server> {};

TEST_P(BusyMachine, LeavesTheTonesWhole)
{
    test::expect_whole_tones_on_a_busy_machine(GetParam(), PROGRAM_PATH);
}

INSTANTIATE_TEST_SUITE_P(Flaky, BusyMachine, testing::ValuesIn(pipewire_servers()),
                         testing::PrintToStringParamName());

} // namespace
