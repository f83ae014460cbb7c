#include "sound_server.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tone_analysis.h"

namespace test {
namespace {

namespace fs = std::filesystem;

std::string make_temp_dir()
{
    std::string pattern = (fs::temp_directory_path() / "countdown-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

SoundServer::SoundServer() : dir_(make_temp_dir())
{
    fs::create_directories(dir_ + "/home");
    fs::create_directories(dir_ + "/run");
    const std::string socket = dir_ + "/run/native";
    // norewinds keeps the sink's blocks at 50 ms instead of 2 s, so the sink
    // is paced much like a sound card.
    write_file(dir_ + "/server.pa",
               "load-module module-native-protocol-unix socket=" + socket + " auth-anonymous=1\n"
               "load-module module-null-sink sink_name=paced rate=48000 channels=1 norewinds=1\n"
               "set-default-sink paced\n");
    write_file(dir_ + "/home/.asoundrc", "pcm.!default { type pulse server \"unix:" + socket + "\" }\n"
                                         "ctl.!default { type pulse server \"unix:" + socket + "\" }\n");

    server_ = std::make_unique<Background>(
        std::vector<std::string>{"pulseaudio", "--daemonize=no", "--system=no", "--use-pid-file=no",
                                 "--exit-idle-time=-1", "--disallow-exit",
                                 "-n", "-F", dir_ + "/server.pa"},
        environment_with({"HOME=" + dir_ + "/home", "PULSE_RUNTIME_PATH=" + dir_ + "/run",
                          "PULSE_STATE_PATH=" + dir_ + "/state", "XDG_RUNTIME_DIR=" + dir_ + "/run",
                          "XDG_CONFIG_HOME=" + dir_ + "/config", "DBUS_SESSION_BUS_ADDRESS=disabled:"}),
        dir_ + "/server.out", dir_ + "/server.log");

    // Ready when a client gets an answer.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready_ && server_->running() && std::chrono::steady_clock::now() < give_up) {
        if (fs::exists(socket)) {
            const Outcome info = run("/usr/bin/pactl", {.arguments = {"--server=unix:" + socket, "info"}});
            ready_ = info.exit_status == 0;
        }
        if (!ready_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

SoundServer::~SoundServer()
{
    recorder_.reset();
    server_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string SoundServer::log() const
{
    return read_file(dir_ + "/server.log");
}

std::vector<std::string> SoundServer::client_environment() const
{
    return environment_with({"HOME=" + dir_ + "/home", "PULSE_SERVER=unix:" + dir_ + "/run/native"});
}

void SoundServer::inject(Fault fault)
{
    switch (fault) {
    case Fault::server_stopped: kill(server_->pid(), SIGSTOP); break;
    case Fault::server_killed: kill(server_->pid(), SIGKILL); break;
    case Fault::sink_removed:
        run("/usr/bin/pactl", {.arguments = {"--server=unix:" + dir_ + "/run/native", "unload-module",
                                             "module-null-sink"}});
        break;
    }
}

void SoundServer::stall(std::chrono::milliseconds how_long)
{
    kill(server_->pid(), SIGSTOP);
    std::this_thread::sleep_for(how_long);
    kill(server_->pid(), SIGCONT);
}

void SoundServer::start_recording()
{
    recorder_ = std::make_unique<Background>(
        std::vector<std::string>{"parec", "--device=paced.monitor", "--rate=48000", "--channels=1",
                                 "--format=s16le", "--latency-msec=20", "--raw"},
        client_environment(), dir_ + "/recording.raw", dir_ + "/recorder.log");
    // Recording has begun once the server lists the recorder's stream.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (recorder_->running() && std::chrono::steady_clock::now() < give_up) {
        const Outcome outputs = run("/usr/bin/pactl", {.arguments = {"--server=unix:" + dir_ + "/run/native", "list",
                                                                     "short", "source-outputs"}});
        if (!outputs.out.empty()) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the recorder did not start");
}

std::vector<std::int16_t> SoundServer::stop_recording()
{
    // Let the last tone's tail reach the recorder before it stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    recorder_.reset();
    return read_samples(dir_ + "/recording.raw");
}

SilentHome::SilentHome(const std::string& kind) : dir_(make_temp_dir())
{
    const std::string device = kind == "no-card"   ? "type hw card 29"
                               : kind == "discard" ? "type null"
                                                   : "type pulse server \"unix:" + dir_ + "/nothing-here\"";
    write_file(dir_ + "/.asoundrc", "pcm.!default { " + device + " }\n");
}

SilentHome::~SilentHome()
{
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::vector<std::string> SilentHome::client_environment() const
{
    return environment_with({"HOME=" + dir_});
}

SoundOrSilence::SoundOrSilence(bool with_sound)
{
    if (with_sound) {
        server_ = std::make_unique<SoundServer>();
    } else {
        silent_ = std::make_unique<SilentHome>("no-card");
    }
}

std::vector<std::string> SoundOrSilence::client_environment() const
{
    return server_ != nullptr ? server_->client_environment() : silent_->client_environment();
}

} // namespace test
