// How long the program waits on a sound device, in time that the process
// ran (run_budget.h), each named once: the exit gives the last tone's drain
// and the device's closing one grace, and counts on the server's drain and
// the closing to fit in it, so that a worker still busy past it is stuck.
#pragma once

#include <cstdint>

// What a stop of the process costs a bound, and how late a wait may wake
// and still count all of it.
inline constexpr std::int64_t stop_step_ms = 50;

// Past its length, how long a tone call waits for the device; the exit
// gives the last drain and the device's closing as long.
inline constexpr std::int64_t tone_grace_ms = 1000;

// How long a tone call waits for the last tone's drain, which has had a
// whole pause already.
inline constexpr std::int64_t tone_late_drain_ms = 200;

// How long the first line waits for the device's opening: reaching a sound
// server takes a few milliseconds, and ALSA's first opening holds the first
// line half a period more (alsa_device.cpp).
inline constexpr std::int64_t opening_wait_ms = 100;

// How long a sound server may take to answer: reaching it, making a stream,
// a request for room, the timing of a stream.
inline constexpr std::int64_t server_answer_ms = 1000;

// How long a tone waits for a sound server that stalled to ask for more,
// before it is taken for still stalled.
inline constexpr std::int64_t server_glance_ms = 50;

// How long a sound server may take to drain a stream, from the tone's
// reckoning: the stream holds 350 ms at most then (ALSA's buffer, taken in
// twice by a server; the server's stream's target).  alsa-lib's drain and
// close have no deadline of their own: one still under way when the exit's
// grace ends is stuck.
inline constexpr std::int64_t server_drain_ms = 700;

// What the exit's grace leaves, past the last drain, for closing the
// device: closing a stream waits for nothing of the server, but takes
// its own while, long under memcheck.
inline constexpr std::int64_t closing_room_ms = 200;

static_assert(server_drain_ms + stop_step_ms + closing_room_ms <= tone_grace_ms,
              "the last drain, stopped once, and the closing end within the exit's grace");
