// libpulse, loaded at run time as alsa-lib is, so that the program runs where
// it is not installed.
#pragma once

#include <pulse/pulseaudio.h>

// Every function used from libpulse, named once; a library that lacks any of
// them is taken for none.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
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
// NOLINTEND(cppcoreguidelines-macro-usage)

struct Pulse {
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
#define PULSE_POINTER(name) decltype(&::name) name = nullptr;
    PULSE_FUNCTIONS(PULSE_POINTER)
#undef PULSE_POINTER

    // Loaded once for the run; null where the library, or any function of
    // the list, is missing.
    static const Pulse* load();
};
