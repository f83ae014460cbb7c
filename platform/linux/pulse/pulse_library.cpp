/*
 * Finds the listed functions in libpulse at the first call and gives that same result, success or
 * failure, to each later one.
 */
#include "pulse_library.h"

#include <algorithm>
#include <array>
#include <functional>

#include "loaded_library.h"

const Pulse* Pulse::load()
{
    static const auto* const loaded = load_library<Pulse>("libpulse.so.0", [](void* library, Pulse& pulse) {
    // NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
#define PULSE_FIND(name) find_function(library, pulse.name, #name),
        // One result per listed name; a single miss fails the whole load.
        const std::array found{PULSE_FUNCTIONS(PULSE_FIND)};
#undef PULSE_FIND
        // NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
        return std::ranges::all_of(found, std::identity{});
    });
    return loaded;
}
