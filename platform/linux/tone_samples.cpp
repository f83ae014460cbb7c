/*
 * Computes a tone in one pass, each sample a sine value scaled by a gain that depends on its
 * distance from the nearer end.
 */
#include "tone_samples.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr std::uint32_t fade_ms = 5;
constexpr double amplitude = 0.5 * 32767;

} // namespace

std::vector<std::int16_t> make_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms)
{
    // Widened before multiplying: in 32 bits the product would wrap from 89479 ms up.
    const std::size_t frames = std::size_t{duration_ms} * sample_rate / 1000;
    // 240 frames, or half of a shorter tone, so that the fades never overlap.
    const std::size_t fade_frames = std::min<std::size_t>(std::size_t{fade_ms} * sample_rate / 1000, frames / 2);
    const double step = 2 * std::numbers::pi * frequency_hz / sample_rate;
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double gain = 1.0;
        // 0 at the first and last sample alike, so both have zero gain.
        const std::size_t from_edge = std::min(i, frames - 1 - i);
        if (from_edge < fade_frames) {
            gain = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(from_edge) /
                                        static_cast<double>(fade_frames));
        }
        samples[i] =
            static_cast<std::int16_t>(std::lround(amplitude * gain * std::sin(step * static_cast<double>(i))));
    }
    return samples;
}
