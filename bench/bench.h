// What the benchmark tools share: the routes by the names their command
// lines give, and the median they report.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "routes.h"

namespace bench {

// pulseaudio, pipewire-pulse or pipewire-alsa; nothing for any other name.
inline std::optional<test::Server> route_named(const std::string& name)
{
    static const std::map<std::string, test::Server> routes = {{"pulseaudio", test::Server::pulseaudio},
                                                               {"pipewire-pulse", test::Server::pipewire_pulse},
                                                               {"pipewire-alsa", test::Server::pipewire_alsa}};
    const auto found = routes.find(name);
    return found == routes.end() ? std::nullopt : std::optional(found->second);
}

// Not a number for no values, so that none passes for a figure.
inline double median(std::vector<double> values)
{
    std::ranges::sort(values);
    const std::size_t n = values.size();
    if (n == 0) {
        return std::nan("");
    }
    return n % 2 == 1 ? values[n / 2] : (values[(n / 2) - 1] + values[n / 2]) / 2;
}

} // namespace bench
