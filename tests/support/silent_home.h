// Homes for a program that should find no sound, or either.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "routes.h"
#include "sound_server.h"

namespace test {

// A home whose .asoundrc points ALSA's "default" at something that sounds
// nothing: no sound device at all, or one that throws the samples away.
class SilentHome {
public:
    // kind: "no-card" (a sound card that is not there), "no-server" (a
    // sound server that does not answer) or "discard" (ALSA's null device,
    // which takes any number of samples at once).
    explicit SilentHome(const std::string& kind);
    ~SilentHome();
    SilentHome(const SilentHome&) = delete;
    SilentHome& operator=(const SilentHome&) = delete;

    std::vector<std::string> client_environment() const;
    // The HOME it gives a client, which holds its .asoundrc.
    const std::string& home() const
    {
        return dir_;
    }

private:
    std::string dir_;
};

// One or the other, for tests that run both with a sound device and without.
class SoundOrSilence {
public:
    explicit SoundOrSilence(bool with_sound, Server server = Server::pulseaudio);

    // False when the sound server could not be started.
    bool ready() const
    {
        return server_ == nullptr || server_->ready();
    }
    std::string log() const
    {
        return server_ != nullptr ? server_->log() : "";
    }
    std::vector<std::string> client_environment() const;
    // Only with sound.
    SoundServer& server()
    {
        return *server_;
    }

private:
    std::unique_ptr<SoundServer> server_;
    std::unique_ptr<SilentHome> silent_;
};

} // namespace test
