/*
 * Opens libpulse at the first call and fills one table of function pointers that all callers
 * share. Where the library or a listed function is missing, the result is null, and that is kept
 * too: no later call tries again.
 */
#include "pulse_library.h"

#include <dlfcn.h>

const Pulse* Pulse::load()
{
    static const Pulse* const loaded = []() -> const Pulse* {
        // Kept loaded for the rest of the run.
        void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return nullptr;
        }
        // Static, since its address outlives the lambda.
        static Pulse pulse;
        // NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses,cppcoreguidelines-pro-type-reinterpret-cast):
        // dlsym's result is the function's address
#define PULSE_LOAD(name)                                                                                           \
    pulse.name = reinterpret_cast<decltype(pulse.name)>(dlsym(library, #name));                                    \
    if (pulse.name == nullptr) {                                                                                   \
        return nullptr;                                                                                            \
    }
        // Expands to an assignment and a check per name, so the first one missing returns null at
        // once.
        PULSE_FUNCTIONS(PULSE_LOAD)
#undef PULSE_LOAD
        // NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses,cppcoreguidelines-pro-type-reinterpret-cast)
        return &pulse;
    }();
    return loaded;
}
