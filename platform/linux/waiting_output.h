// Standard output that, where a write meets a full non-blocking descriptor
// (a pipe that a parent made non-blocking, with a slow reader), waits until
// the descriptor takes it, as a blocking write would: stdio gives up on the
// line and, its error flag set, on every line after it.  Any other failure
// (a closed, broken or full output) fails the stream, as stdio's does.
#pragma once

#include <array>
#include <streambuf>

class WaitingOutput final : public std::streambuf {
public:
    explicit WaitingOutput(int fd);

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool flush();
    bool wait_until_writable() const;

    int fd_;
    std::array<char, 256> buffer_{};
};
