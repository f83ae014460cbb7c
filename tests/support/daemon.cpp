/*
 * Polls a helper process until it answers, and runs the servers' own tools under `timeout`, so a
 * hung server costs one query about five seconds.
 */
#include "daemon.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "background.h"
#include "process.h"
#include "wait.h"

namespace test {

std::string wait_until_ready(Background& process, const std::string& what, const std::function<bool()>& ready,
                             std::chrono::seconds how_long)
{
    bool ended = false;
    const std::string in_vain = poll_until(how_long, what, [&] {
        ended = !process.running();
        return ended || ready();
    });
    // Checked before `in_vain`, which is empty here too since the end also stops the poll: a dead
    // process would otherwise pass for ready.
    if (ended) {
        return what + ": it ended first\n";
    }
    return in_vain.empty() ? "" : in_vain + "\n";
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
    // A socket file alone proves nothing, so pactl must succeed too; while there is none, no
    // process is spawned.
    return std::filesystem::exists(socket) && pactl("unix:" + socket, {"info"}).exit_status == 0;
}

Outcome pipewire_tool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    // `arguments` must begin with the tool's name, which `timeout` runs.
    std::vector<std::string> timed = {"5"};
    timed.insert(timed.end(), arguments.begin(), arguments.end());
    return run("timeout", {.arguments = timed, .environment = environment});
}

} // namespace test
