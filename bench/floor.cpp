// The floor for bench/timing.sh: the countdown's lines and pauses alone, no
// tones, so that each figure reads against what this machine costs anyway.
#include <chrono>
#include <iostream>
#include <thread>

int main()
{
    for (int count = 10; count >= 1; --count) {
        std::cout << count << std::endl;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::cout << 0 << "!" << std::endl;
    return 0;
}
