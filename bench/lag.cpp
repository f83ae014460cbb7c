// How many cycles after a PipeWire client plays a sample its sink's monitor
// gives it back: a private PipeWire daemon and heard's cycle recorder
// alone, which plays a click at the start of a known cycle and reads it
// back.  That recorder counts on the answer being a whole number of cycles,
// none to two by the order the graph runs its nodes in.
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include "bench.h"
#include "cycle_recorder.h"
#include "routes.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace bench {

int run_lag(const Options& options)
{
    const test::SoundServer sound(test::Server::pipewire_alsa);
    if (!sound.ready()) {
        std::cerr << "countdown-bench lag: no sound server: " << sound.log() << "\n";
        return 1;
    }
    CycleRecorder recorder(sound.client_environment(), options.read_frames);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // once the graph has settled
    recorder.click();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    recorder.stop();
    const std::vector<test::Tone> heard = test::find_tones(recorder.samples(), test::sink_rate, 20);
    const std::optional<double> lag = heard.empty() ? std::nullopt : recorder.lag_frames(0, heard[0].start_ms);
    if (!lag) {
        std::cerr << "countdown-bench lag: the click was not heard\n";
        return 1;
    }
    std::cout << "cycle of " << recorder.cycle_frames() << " frames: the click played at the start of a cycle is "
              << "read " << *lag / recorder.cycle_frames() << " cycles later\n";
    return 0;
}

} // namespace bench
