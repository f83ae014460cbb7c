// The floor: the countdown's lines and pauses alone, no tones, so that each
// figure reads against what starting a program and timing its lines costs
// on this machine anyway.
#include <chrono>
#include <iostream>
#include <thread>

#include "bench.h"

namespace bench {

int run_floor(const Options& /*options*/)
{
    for (int count = 10; count >= 1; --count) {
        std::cout << count << std::endl;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::cout << 0 << "!" << std::endl;
    return 0;
}

} // namespace bench
