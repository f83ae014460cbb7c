// The functions of alsa-lib that ALSA's device uses, loaded at run time.
#pragma once

#include <alsa/asoundlib.h>

#include "loaded_library.h"

// Each named once, in the list that declares, loads and checks them
// (loaded_library.h), which only a macro can be.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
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

// Holds the pointers through which AlsaDevice calls alsa-lib, while types and constants such as
// SND_PCM_FORMAT_S16 come from the library's header at compile time. AlsaDevice asks for the table
// at its first ensure_open and keeps it for later ones. Where it gets null, ensure_open returns
// false, and a later call tries the load again.
struct Alsa {
    // The name carries the library's major version, which stands for the binary interface that
    // asoundlib.h describes; the bare libasound.so is usually installed with the development files
    // only.
    static constexpr const char* soname = "libasound.so.2";
    // A call through the table to a function that ALSA_FUNCTIONS does not list fails to compile.
    // Names there must be spelled as the library exports them, since the same token names the
    // member and the symbol looked up.
    LOADED_FUNCTIONS(ALSA_FUNCTIONS)
};
