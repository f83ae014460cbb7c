/*
 * Gives a client a HOME whose .asoundrc leads ALSA's "default" to no sound, or, through
 * SoundOrSilence, the environment of a real private server behind the same call.
 */
#include "silent_home.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "environment.h"
#include "files.h"
#include "routes.h"
#include "sound_server.h"

namespace test {

SilentHome::SilentHome(const std::string& kind) : dir_(make_temp_dir())
{
    if (kind == "no-card") {
        write_asoundrc(dir_, AlsaRoute::no_card);
    } else if (kind == "discard") {
        write_asoundrc(dir_, AlsaRoute::discard);
    } else if (kind == "no-server") {
        // No code here creates a socket at this path, so the plugin has nothing to connect to.
        write_asoundrc(dir_, AlsaRoute::pulse_plugin, dir_ + "/nothing-here");
    } else {
        throw std::invalid_argument("no silent home of kind " + kind);
    }
}

SilentHome::~SilentHome()
{
    // With an error_code, a failed removal is not thrown out of the destructor, which would end
    // the test binary.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> SilentHome::client_environment() const
{
    return environment_with({"HOME=" + dir_});
}

SoundOrSilence::SoundOrSilence(bool with_sound, Server server)
{
    // Exactly one pointer gets set, and the other methods choose by whether server_ is null. A
    // server that fails to start still sets it, so ready() turns false instead of the test falling
    // back to silence.
    if (with_sound) {
        server_ = std::make_unique<SoundServer>(server);
    } else {
        silent_ = std::make_unique<SilentHome>("no-card");
    }
}

std::vector<std::string> SoundOrSilence::client_environment() const
{
    return server_ != nullptr ? server_->client_environment() : silent_->client_environment();
}

} // namespace test
