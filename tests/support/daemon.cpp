#include "daemon.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "background.h"
#include "process.h"

namespace test {

std::string wait_until_ready(Background& process, const std::string& what, const std::function<bool()>& ready,
                             std::chrono::seconds how_long)
{
    const auto give_up = std::chrono::steady_clock::now() + how_long;
    while (std::chrono::steady_clock::now() < give_up) {
        if (!process.running()) {
            return what + ": it ended first\n";
        }
        if (ready()) {
            return "";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return what + ": not after " + std::to_string(how_long.count()) + " s\n";
}

Outcome pactl(const std::string& server, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment)
{
    std::vector<std::string> timed = {"5", "/usr/bin/pactl", "--server=" + server};
    timed.insert(timed.end(), arguments.begin(), arguments.end());
    return run("timeout", {.arguments = timed, .environment = environment});
}

bool pulse_answers(const std::string& socket)
{
    return std::filesystem::exists(socket) && pactl("unix:" + socket, {"info"}).exit_status == 0;
}

Outcome pipewire_tool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    std::vector<std::string> timed = {"5"};
    timed.insert(timed.end(), arguments.begin(), arguments.end());
    return run("timeout", {.arguments = timed, .environment = environment});
}

} // namespace test
