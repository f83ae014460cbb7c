/*
 * Builds "NAME=value" lists for a child; every function here ends in with_variables, which drops
 * the entries being overridden, then appends the new ones.
 */
#include "environment.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace test {

std::vector<std::string> with_variables(std::vector<std::string> environment,
                                        const std::vector<std::string>& overrides)
{
    std::erase_if(environment, [&](const std::string& variable) {
        // The name keeps its '=', so an override PATH=/x drops PATH=/bin but leaves PATHEXT=1
        // alone.
        const std::string name = variable.substr(0, variable.find('=') + 1);
        return std::ranges::any_of(overrides, [&](const std::string& o) { return o.starts_with(name); });
    });
    environment.insert(environment.end(), overrides.begin(), overrides.end());
    return environment;
}

std::vector<std::string> environment_with(const std::vector<std::string>& overrides)
{
    std::vector<std::string> parents;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        parents.emplace_back(*entry);
    }
    return with_variables(std::move(parents), overrides);
}

std::vector<std::string> without_leak_check_at_exit(std::vector<std::string> environment)
{
    // Read from this process, not from `environment`, whose own ASAN_OPTIONS entry is replaced.
    const char* options = std::getenv("ASAN_OPTIONS");
    // Comes last because a later setting wins: verbosity=1 becomes verbosity=1:detect_leaks=0.
    return with_variables(
        std::move(environment),
        {"ASAN_OPTIONS=" + (options != nullptr ? std::string(options) + ":" : "") + "detect_leaks=0"});
}

std::vector<std::string> without_pause_at_exit(std::vector<std::string> environment)
{
    const char* options = std::getenv("TSAN_OPTIONS");
    // Options already set for this process are kept in front, parted by a space.
    return with_variables(
        std::move(environment),
        {"TSAN_OPTIONS=" + (options != nullptr ? std::string(options) + " " : "") + "atexit_sleep_ms=0"});
}

} // namespace test
