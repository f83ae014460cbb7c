#include "platform.h"

// No sound back end: report at once that no tone was played.
bool Beep(std::uint32_t /*frequency_hz*/, std::uint32_t /*duration_ms*/)
{
    return false;
}
