// What the countdown needs from the platform, on systems without the Windows
// kernel's calls of the same names.
#pragma once

#include <cstdint>

// Sounds a tone and returns once it has ended; returns false at once, having
// played nothing, when no tone can be played.
bool Beep(std::uint32_t frequency_hz, std::uint32_t duration_ms);

// Blocks for at least duration_ms; signals neither shorten nor end the pause.
void Sleep(std::uint32_t duration_ms);
