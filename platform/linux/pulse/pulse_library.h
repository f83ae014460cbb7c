// The functions of libpulse that the server's device uses, loaded at run
// time.
#pragma once

#include <pulse/pulseaudio.h>

#include "loaded_library.h"

// Each named once, in the list that declares, loads and checks them
// (loaded_library.h), which only a macro can be.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
#define PULSE_FUNCTIONS(X)                                                                                         \
    X(pa_mainloop_new)                                                                                             \
    X(pa_mainloop_free)                                                                                            \
    X(pa_mainloop_get_api)                                                                                         \
    X(pa_mainloop_prepare)                                                                                         \
    X(pa_mainloop_poll)                                                                                            \
    X(pa_mainloop_dispatch)                                                                                        \
    X(pa_context_new)                                                                                              \
    X(pa_context_connect)                                                                                          \
    X(pa_context_disconnect)                                                                                       \
    X(pa_context_unref)                                                                                            \
    X(pa_context_get_state)                                                                                        \
    X(pa_stream_new)                                                                                               \
    X(pa_stream_connect_playback)                                                                                  \
    X(pa_stream_disconnect)                                                                                        \
    X(pa_stream_unref)                                                                                             \
    X(pa_stream_get_state)                                                                                         \
    X(pa_stream_writable_size)                                                                                     \
    X(pa_stream_write)                                                                                             \
    X(pa_stream_trigger)                                                                                           \
    X(pa_stream_drain)                                                                                             \
    X(pa_stream_flush)                                                                                             \
    X(pa_stream_is_suspended)                                                                                      \
    X(pa_stream_update_timing_info)                                                                                \
    X(pa_stream_get_timing_info)                                                                                   \
    X(pa_operation_get_state)                                                                                      \
    X(pa_operation_unref)

// The loader's table: the list above gives it one member per function, under the function's own
// name, and the loader fills each by that name. A name added to the list so gets its member and
// its lookup together, while a function left out of it cannot be called through this struct. Each
// listed name is required: with 25 of the 26 found, the check in the loader still fails, so
// listing a function that older libraries lack would lose them altogether.
struct Pulse {
    // The name with its ABI number, under which the run-time library is installed; plain
    // libpulse.so usually comes with the development files only. A lookup by name checks no types,
    // so the number has to fit the declarations in pulse/pulseaudio.h.
    static constexpr const char* soname = "libpulse.so.0";
    // The list is handed over by its bare name, which the preprocessor leaves alone until an
    // argument list follows it. The members share their names with the functions that the included
    // header declares: a call must go through a member, since a direct one would tie the program
    // to libpulse when it is linked.
    LOADED_FUNCTIONS(PULSE_FUNCTIONS)
};
