/*
 * Finds the sounds in a 16-bit recording, measures each one and judges it against the expected
 * schedule. A sample above the loudness threshold opens a sound and a long enough quiet stretch
 * closes it; the measured values are then held against limits for length, pitch, holes, clicks and
 * fades. The schedule check puts each sound into the slot with the nearest planned start, and
 * reports the slots that hold no sound, several, or a faulty one. No state is kept between calls.
 */
#include "tone_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <ios>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "schedule.h"

namespace test {
namespace {

constexpr int threshold = 30; // well above a silent sink's noise, far below any tone

// From upward zero crossings, interpolated between samples.
double frequency_of(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t end, unsigned rate)
{
    double first = -1;
    double last = -1;
    // Starts at -1 because n crossings bound n - 1 cycles: three crossings give 2, and fewer than
    // two give a frequency of 0.
    int cycles = -1;
    for (std::size_t i = begin + 1; i < end; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            // A crossing from -100 to 300 lies 100 / 400 = 0.25 of a sample after i - 1.
            const double at = static_cast<double>(i - 1) + (static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]));
            if (first < 0) {
                first = at;
            }
            last = at;
            ++cycles;
        }
    }
    return cycles > 0 ? cycles * static_cast<double>(rate) / (last - first) : 0.0;
}

// One past the last loud sample of the sound that starts at `begin`: it
// ends at the first quiet stretch of `min_silence` samples.
std::size_t sound_end(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t min_silence)
{
    std::size_t end = begin + 1;
    // The limit moves on with each loud sample: with min_silence 480 and the last loud sample at
    // 1000, end is 1001 and the scan stops at 1481.
    for (std::size_t j = begin; j < s.size() && j < end + min_silence; ++j) {
        if (std::abs(s[j]) > threshold) {
            end = j + 1;
        }
    }
    return end;
}

// The tone of the samples from `begin` to `end`: its level, gaps and steps.
Tone measure_tone(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t end, unsigned rate)
{
    const std::size_t edge = rate / 1000;
    // A sine, even faded, is quiet for less than a millisecond around its zero
    // crossings; a longer quiet stretch within a tone is a gap in the sound.
    const std::size_t min_gap = rate / 1000;
    const auto ms = [rate](std::size_t samples) { return static_cast<double>(samples) * 1000 / rate; };
    Tone tone;
    tone.start_ms = ms(begin);
    tone.duration_ms = ms(end - begin);
    tone.frequency_hz = frequency_of(s, begin, end, rate);
    std::size_t gap = 0;
    std::size_t quiet = 0;
    for (std::size_t j = begin; j < end; ++j) {
        const int level = std::abs(int{s[j]});
        if (level <= threshold) {
            ++quiet;
        } else {
            // Quiet counts only once a loud sample follows it; the last sample before end is loud,
            // so no quiet stretch is left over after the loop.
            gap += quiet >= min_gap ? quiet : 0;
            quiet = 0;
        }
        tone.peak = std::max(tone.peak, level);
        // Written as j + edge, since end - edge could wrap around for a sound shorter than a
        // millisecond.
        if (j < begin + edge || j + edge >= end) {
            tone.edge_peak = std::max(tone.edge_peak, level);
        }
        if (j + edge >= end) {
            tone.end_peak = std::max(tone.end_peak, level);
        }
    }
    tone.gap_ms = ms(gap);
    // The steps within the tone, and those into and out of it.
    const std::size_t first_step = begin > 0 ? begin - 1 : begin;
    // Step j reads s[j + 1], so a sound that runs to the recording's last sample has no step out
    // of it.
    const std::size_t last_step = std::min(end, s.size() - 1);
    for (std::size_t j = first_step; j < last_step; ++j) {
        tone.largest_step = std::max(tone.largest_step, std::abs(s[j + 1] - s[j]));
    }
    return tone;
}

} // namespace

std::vector<Tone> find_tones(const std::vector<std::int16_t>& s, unsigned rate, double min_silence_ms)
{
    const auto min_silence = static_cast<std::size_t>(min_silence_ms * rate / 1000);
    std::vector<Tone> tones;
    std::size_t i = 0;
    while (i < s.size()) {
        if (std::abs(s[i]) <= threshold) {
            ++i;
            continue;
        }
        const std::size_t end = sound_end(s, i, min_silence);
        tones.push_back(measure_tone(s, i, end, rate));
        i = end;
    }
    return tones;
}

std::vector<std::int16_t> read_samples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // An odd last byte is dropped, and a file that cannot be opened gives no samples.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const auto lo = static_cast<unsigned char>(bytes[2 * k]);
        const auto hi = static_cast<unsigned char>(bytes[(2 * k) + 1]);
        // Low byte first, whatever the host's order: 0xFE, 0xFF makes 65534, which becomes -2.
        samples[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    return samples;
}

std::string tone_fault(const Tone& tone, double expected_ms, unsigned sample_rate)
{
    std::string fault;
    const auto add = [&](const std::string& what) { fault += (fault.empty() ? "" : ", ") + what; };
    if (std::abs(tone.duration_ms - expected_ms) > 3) {
        add(std::to_string(tone.duration_ms) + " ms long");
    }
    if (std::abs(tone.frequency_hz - 523) > 1) {
        add(std::to_string(tone.frequency_hz) + " Hz");
    }
    if (tone.gap_ms != 0) {
        add(std::to_string(tone.gap_ms) + " ms of holes");
    }
    // The largest step between neighbouring samples of a sine: a peak of 10000 at 48000 Hz gives
    // about 684, so a step above about 720 counts as a click.
    const double sine_step = 2.0 * tone.peak * std::sin(std::numbers::pi * 523 / sample_rate);
    if (tone.largest_step > sine_step * 1.05 + 2) {
        add("a click (step " + std::to_string(tone.largest_step) + ")");
    }
    if (tone.edge_peak >= tone.peak / 2) {
        add("no fade at an end");
    }
    return fault;
}

std::vector<int> damaged_tones(const std::vector<Tone>& tones, unsigned sample_rate)
{
    constexpr std::size_t count = tone_count;
    std::vector<std::vector<const Tone*>> in_slot(count);
    if (!tones.empty()) {
        const double first = tones.front().start_ms;
        const double last = tones.back().start_ms - first;
        // Stretches the schedule to the recording's pace: a last start 1% late scales each planned
        // start by 1.01. Done only where the last sound is long and late enough to pass for the
        // final tone; a recording cut short would otherwise distort the slots.
        const double scale = tones.back().duration_ms > 800 && last > 13000 ? last / tone_start_ms(count - 1) : 1.0;
        for (const Tone& tone : tones) {
            std::size_t nearest = 0;
            for (std::size_t i = 1; i < count; ++i) {
                if (std::abs(tone.start_ms - first - (tone_start_ms(i) * scale)) <
                    std::abs(tone.start_ms - first - (tone_start_ms(nearest) * scale))) {
                    nearest = i;
                }
            }
            in_slot[nearest].push_back(&tone);
        }
    }
    std::vector<int> damaged;
    for (std::size_t i = 0; i < count; ++i) {
        // The size test comes first, as [0] needs an entry; with no tones at all, each slot is
        // reported.
        if (in_slot[i].size() != 1 || !tone_fault(*in_slot[i][0], tone_ms[i], sample_rate).empty()) {
            damaged.push_back(static_cast<int>(i));
        }
    }
    return damaged;
}

std::vector<int> damaged_in_both(const std::vector<Tone>& one, const std::vector<Tone>& other, unsigned sample_rate)
{
    const std::vector<int> by_one = damaged_tones(one, sample_rate);
    const std::vector<int> by_other = damaged_tones(other, sample_rate);
    std::vector<int> both;
    // Needs both lists sorted, which damaged_tones ensures by going through the slots in ascending
    // order.
    std::ranges::set_intersection(by_one, by_other, std::back_inserter(both));
    return both;
}

std::string describe(const std::vector<Tone>& tones)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(1);
    for (const Tone& tone : tones) {
        text << " " << tone.duration_ms << " ms at " << tone.start_ms << " ms;";
    }
    return text.str();
}

} // namespace test
