// A helper process (a sound server, a recorder) that runs beside a test,
// with standard output and standard error sent to files.  Ended with SIGTERM
// when it goes out of scope, and by a reaper of its own when the test binary
// dies however it ends.
#pragma once

#include <string>
#include <vector>

namespace test {

class Background {
public:
    Background(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::string& out_path, const std::string& err_path);
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background();

    int pid() const
    {
        return pid_;
    }
    bool running();
    // Sends SIGTERM and waits for the process to end.
    void stop();

private:
    int pid_ = -1;
};

} // namespace test
