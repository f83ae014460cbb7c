// Every core busy, through PipeWire by each route: each tone whole, as
// through PulseAudio (tests/sound), but PipeWire's graph then loses a cycle
// of a stream now and then on its own (docs/testing.md), so CI leaves these out.
#include <gtest/gtest.h>

#include <vector>

#include "busy_machine.h"
#include "routes.h"

namespace {

using test::BusyMachine;

std::vector<test::Server> pipewire_servers()
{
    std::vector<test::Server> servers = test::available_servers();
    std::erase(servers, test::Server::pulseaudio);
    return servers;
}

INSTANTIATE_TEST_SUITE_P(Flaky, BusyMachine, testing::ValuesIn(pipewire_servers()),
                         testing::PrintToStringParamName());

} // namespace
