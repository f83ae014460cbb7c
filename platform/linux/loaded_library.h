// What the libraries loaded at run time share: each is opened once and kept
// for the rest of the run, and one that lacks any function of its list is
// taken for none.
#pragma once

#include <dlfcn.h>

// Sets `function` to the library's function `name`; false where it has none.
template <typename Function>
bool find_function(void* library, Function& function, const char* name)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result is the function's address
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// The functions of the library `soname`, which `find_all` finds in it; null
// where the library is missing or any function is.
template <typename Functions, typename FindAll>
const Functions* load_library(const char* soname, FindAll find_all)
{
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return nullptr;
    }
    static Functions functions;
    return find_all(library, functions) ? &functions : nullptr;
}
