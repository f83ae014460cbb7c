/*
 * Looks up the listed alsa-lib functions at run time and hands callers one shared table of
 * pointers, complete or not at all.
 */
#include "alsa_library.h"

#include <dlfcn.h>

const Alsa* Alsa::load()
{
    // The initializer runs once, even with several threads calling, and a null result is kept too:
    // a failed load is not tried again.
    static const Alsa* const loaded = []() -> const Alsa* {
        // Kept loaded for the rest of the run.
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return nullptr;
        }
        static Alsa alsa;
        // NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses,cppcoreguidelines-pro-type-reinterpret-cast):
        // dlsym's result is the function's address
#define ALSA_LOAD(name)                                                                                            \
    alsa.name = reinterpret_cast<decltype(alsa.name)>(dlsym(library, #name));                                      \
    if (alsa.name == nullptr) {                                                                                    \
        return nullptr;                                                                                            \
    }
        // One lookup and check for each name; the return inside leaves the lambda, so a partly
        // filled table is never handed out.
        ALSA_FUNCTIONS(ALSA_LOAD)
#undef ALSA_LOAD
        // NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses,cppcoreguidelines-pro-type-reinterpret-cast)
        return &alsa;
    }();
    return loaded;
}
