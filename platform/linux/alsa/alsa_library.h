// alsa-lib, loaded when ALSA's device is first tried rather than linked, so
// that the program runs, silent, where it is not installed.
#pragma once

#include <alsa/asoundlib.h>

// Every function used from alsa-lib is named once, in this list; the macros
// make a pointer of each and load it by its name.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define ALSA_FUNCTIONS(X)                                                                                          \
    X(snd_lib_error_set_handler)                                                                                   \
    X(snd_config_update_free_global)                                                                               \
    X(snd_pcm_open)                                                                                                \
    X(snd_pcm_set_params)                                                                                          \
    X(snd_pcm_get_params)                                                                                          \
    X(snd_pcm_close)                                                                                               \
    X(snd_pcm_prepare)                                                                                             \
    X(snd_pcm_writei)                                                                                              \
    X(snd_pcm_wait)                                                                                                \
    X(snd_pcm_recover)                                                                                             \
    X(snd_pcm_state)                                                                                               \
    X(snd_pcm_start)                                                                                               \
    X(snd_pcm_avail_delay)                                                                                         \
    X(snd_pcm_nonblock)                                                                                            \
    X(snd_pcm_drop)                                                                                                \
    X(snd_pcm_drain)
// NOLINTEND(cppcoreguidelines-macro-usage)

struct Alsa {
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
#define ALSA_POINTER(name) decltype(&::name) name = nullptr;
    ALSA_FUNCTIONS(ALSA_POINTER)
#undef ALSA_POINTER

    // Loaded once for the run; null where the library, or any function of
    // the list, is missing.
    static const Alsa* load();
};
