// Counts down from 10 to 0 on standard output, one line each, with a short
// tone after 10..2, a pause after 10..1 and a long tone after the last line.
#include <cstdint>
#include <iostream>

#include "platform.h"

int main()
{
    constexpr std::uint32_t tone_hz = 523;
    constexpr std::uint32_t short_tone_ms = 500;
    constexpr std::uint32_t final_tone_ms = 1200;
    constexpr std::uint32_t pause_ms = 1000;

    for (int count = 10; count >= 1; --count) {
        // endl flushes, so the line is out before its tone starts.
        std::cout << count << std::endl;
        if (count > 1) {
            Beep(tone_hz, short_tone_ms);
        }
        Sleep(pause_ms);
    }
    std::cout << 0 << "!" << std::endl;
    Beep(tone_hz, final_tone_ms);
    return 0;
}
