// A PulseAudio client sent elsewhere: PULSE_SERVER at another socket, and a
// relay to a real server's socket that can be turned bad mid-run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "environment.h"
#include "fakes/not_a_server.h"
#include "files.h"
#include "sound_server.h"

namespace test {

// The environment with PULSE_SERVER at `socket`.
inline std::vector<std::string> pulse_server_at(std::vector<std::string> environment, const std::string& socket)
{
    return with_variables(std::move(environment), {"PULSE_SERVER=unix:" + socket});
}

// A relay to `server`'s PulseAudio socket, at a socket of its own, and the
// environment of a client that goes through it.
struct Relay {
    explicit Relay(const SoundServer& server)
        : socket(testing::TempDir() + "countdown-relay-" + std::to_string(getpid())),
          fake(NotAServer::relay, socket, server.pulse_socket()),
          environment(pulse_server_at(server.client_environment(), socket))
    {
        // The relay passes bytes, not the descriptors of shared memory.
        write_file(client_conf(), "enable-shm = no\nenable-memfd = no\n");
        environment.push_back("PULSE_CLIENTCONFIG=" + client_conf());
    }
    ~Relay()
    {
        std::filesystem::remove(client_conf());
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    std::string client_conf() const
    {
        return socket + ".conf";
    }

    std::string socket;
    FakeServer fake;
    std::vector<std::string> environment;
};

} // namespace test
