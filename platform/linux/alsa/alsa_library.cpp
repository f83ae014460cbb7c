/*
 * Fills one table of alsa-lib's functions on the first call and returns that same result on later
 * ones.
 */
#include "alsa_library.h"

#include <algorithm>
#include <array>
#include <functional>

#include "loaded_library.h"

const Alsa* Alsa::load()
{
    static const auto* const loaded = load_library<Alsa>("libasound.so.2", [](void* library, Alsa& alsa) {
    // NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
#define ALSA_FIND(name) find_function(library, alsa.name, #name),
        // A single name not found makes the callback return false, though the others are still
        // looked up.
        const std::array found{ALSA_FUNCTIONS(ALSA_FIND)};
#undef ALSA_FIND
        // NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
        return std::ranges::all_of(found, std::identity{});
    });
    return loaded;
}
