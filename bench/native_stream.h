// A PipeWire stream of the benchmark tools' own: 16-bit mono at the sinks'
// rate, on the sink "paced", run in the graph's own cycle.
#pragma once

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <array>
#include <cstdint>
#include <string>

#include "sound_server.h"

namespace bench {

// A capture stream reads the sink's monitor.  `latency_frames` is the
// cycle the stream asks the graph for.
inline pw_stream* native_stream(pw_thread_loop* loop, pw_direction direction, std::size_t latency_frames,
                                const pw_stream_events& events, void* data)
{
    const std::string latency = std::to_string(latency_frames) + "/" + std::to_string(test::sink_rate);
    pw_properties* properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_TARGET_OBJECT, "paced",
                                                  PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
    if (direction == PW_DIRECTION_INPUT) {
        pw_properties_set(properties, PW_KEY_STREAM_CAPTURE_SINK, "true");
    }
    pw_stream* stream = pw_stream_new_simple(pw_thread_loop_get_loop(loop), "bench", properties, &events, data);
    std::array<std::uint8_t, 1024> pod_buffer{};
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, pod_buffer.data(), pod_buffer.size());
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_S16_LE;
    info.rate = test::sink_rate;
    info.channels = 1;
    std::array<const spa_pod*, 1> params{spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS);
    pw_stream_connect(stream, direction, PW_ID_ANY, flags, params.data(), params.size());
    return stream;
}

// Events that call `process` in each cycle, and nothing else.
inline pw_stream_events process_events(void (*process)(void*))
{
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = process;
    return events;
}

// Points the PipeWire library at the daemon whose client environment this
// is (PIPEWIRE_RUNTIME_DIR), and starts it.
inline void start_pipewire_library(const std::vector<std::string>& client_environment)
{
    const std::string key = "PIPEWIRE_RUNTIME_DIR=";
    for (const std::string& entry : client_environment) {
        if (entry.starts_with(key)) {
            setenv("PIPEWIRE_RUNTIME_DIR", entry.substr(key.size()).c_str(), 1);
        }
    }
    pw_init(nullptr, nullptr);
}

} // namespace bench
