// How many cycles after a PipeWire client plays a sample its sink's monitor
// gives it back: a private PipeWire daemon and sound_timer's cycle recorder
// alone, which plays a click at the start of a known cycle and reads it
// back.  That recorder counts on the answer being a whole number of cycles,
// none to two by the order the graph runs its nodes in.
// Usage: cycle_lag [FRAMES] (the cycle the recorder asks for; 256)
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cycle_recorder.h"
#include "routes.h"
#include "sound_server.h"
#include "tone_analysis.h"

int main(int argc, char** argv)
{
    const std::size_t frames = argc > 1 ? std::stoul(argv[1]) : 256;
    const test::SoundServer sound(test::Server::pipewire_alsa);
    if (!sound.ready()) {
        std::cerr << "cycle_lag: no sound server: " << sound.log() << "\n";
        return 1;
    }
    bench::CycleRecorder recorder(sound.client_environment(), frames);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // once the graph has settled
    recorder.click();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    recorder.stop();
    const std::vector<test::Tone> heard = test::find_tones(recorder.samples(), test::sink_rate, 20);
    const std::optional<double> lag = heard.empty() ? std::nullopt : recorder.lag_frames(0, heard[0].start_ms);
    if (!lag) {
        std::cerr << "cycle_lag: the click was not heard\n";
        return 1;
    }
    std::cout << "cycle of " << recorder.cycle_frames() << " frames: the click played at the start of a cycle is "
              << "read " << *lag / recorder.cycle_frames() << " cycles later\n";
    return 0;
}
