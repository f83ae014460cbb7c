// Recording fakes of Beep and Sleep for the link seam.  Each call is written
// straight to descriptor 1, past the C++ stream, so one transcript shows the
// order of lines and calls: a line still sitting in the stream's buffer when
// its tone starts comes out after the tone in the transcript.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/types.h>
#include <unistd.h>

#include "platform.h"

namespace {

void record(const std::string& event)
{
    const std::string line = "<" + event + ">\n";
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, line.data(), line.size());
}

} // namespace

bool Beep(std::uint32_t frequency_hz, std::uint32_t duration_ms)
{
    record("beep " + std::to_string(frequency_hz) + " " + std::to_string(duration_ms));
    // Lets a test show that a failing tone changes nothing.
    return std::getenv("FAKE_BEEP_FAILS") == nullptr;
}

void Sleep(std::uint32_t duration_ms)
{
    record("sleep " + std::to_string(duration_ms));
}
