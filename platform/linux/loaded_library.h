// A library loaded at run time rather than linked, so that the program runs,
// silent, where it is not installed.  Each lists the functions it uses once,
// in a macro that LOADED_FUNCTIONS turns into its members: a pointer of each,
// and the lookup of each by its name.  It is loaded when its device is first
// tried and kept for the rest of the run; one that lacks any function of its
// list is closed again and taken for none.
#pragma once

#include <dlfcn.h>
#include <optional>

// Sets `function` to the library's function `name`; false where it has none.
template <typename Function>
bool find_function(void* library, Function& function, const char* name)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result is the function's address
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// `find_all`, which finds each function of the list by its name, and a
// pointer of each function's own type: only a macro makes a member, and a
// string, of one name.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
// NOLINTNEXTLINE(bugprone-macro-parentheses): a member's name, not an expression
#define LOADED_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
#define LOADED_FUNCTION_FOUND(name) &&find_function(library, name, #name)
#define LOADED_FUNCTIONS(list)                                                                                     \
    bool find_all(void* library)                                                                                   \
    {                                                                                                              \
        return true list(LOADED_FUNCTION_FOUND);                                                                   \
    }                                                                                                              \
    list(LOADED_FUNCTION_POINTER)
// NOLINTEND(cppcoreguidelines-macro-usage)

// The functions of `Library`, a struct of its `soname` and LOADED_FUNCTIONS,
// loaded at the first call; null where the library, or any function of its
// list, is missing.
template <typename Library>
const Library* load_library()
{
    static const std::optional<Library> loaded = []() -> std::optional<Library> {
        void* const library = dlopen(Library::soname, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return std::nullopt;
        }
        Library functions;
        if (functions.find_all(library)) {
            return functions;
        }
        dlclose(library);
        return std::nullopt;
    }();
    return loaded ? &*loaded : nullptr;
}
