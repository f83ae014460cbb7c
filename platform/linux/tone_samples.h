// The samples of a tone, as the device plays them.
#pragma once

#include <cstdint>
#include <vector>

constexpr unsigned int sample_rate = 48000;
// Both devices write in periods of the cycle that a PipeWire graph runs at
// by default (alsa/alsa_stream.h says why).
constexpr unsigned int period_frames = 1024;

// A sine of whole samples at half of full scale, mono, with raised-cosine
// fades in and out so that neither end clicks.
std::vector<std::int16_t> make_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms);
