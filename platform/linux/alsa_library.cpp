/*
 * Opens alsa-lib on the first call and resolves its functions into one static table; the outcome
 * is kept, so a failed load stays null for later calls.
 */
#include "alsa_library.h"

#include <algorithm>
#include <array>
#include <dlfcn.h>
#include <functional>

#include "loaded_library.h"

const Alsa* Alsa::load()
{
    static const Alsa* const loaded = []() -> const Alsa* {
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return nullptr;
        }
        static Alsa alsa;
        // NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
#define ALSA_FIND(name) find_function(library, alsa.name, #name),
        // One missing function makes the whole result null, so no caller gets a partly filled
        // table.
        const std::array found{ALSA_FUNCTIONS(ALSA_FIND)};
#undef ALSA_FIND
        // NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
        return std::ranges::all_of(found, std::identity{}) ? &alsa : nullptr;
    }();
    return loaded;
}
