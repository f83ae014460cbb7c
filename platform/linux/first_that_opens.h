// The first of several devices that opens, in the order given: the sound
// server's own protocol, then ALSA's default.  Chosen again whenever the
// chosen one cannot be opened.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tone_device.h"

class FirstThatOpens final : public ToneDevice {
public:
    explicit FirstThatOpens(std::vector<std::unique_ptr<ToneDevice>> devices) : devices_(std::move(devices))
    {
    }

    // One that was lost is tried once, not a second time in the same round:
    // a server that hangs in its opening costs one opening's bound.
    bool open() override
    {
        ToneDevice* const lost = chosen_;
        if (lost != nullptr && lost->open()) {
            return true;
        }
        const auto opened = std::ranges::find_if(devices_, [&](const std::unique_ptr<ToneDevice>& device) {
            return device.get() != lost && device->open();
        });
        chosen_ = opened != devices_.end() ? opened->get() : nullptr;
        return chosen_ != nullptr;
    }
    std::optional<ToneTimes> start_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms,
                                        const Cancelled& cancelled) override
    {
        return chosen_ != nullptr ? chosen_->start_tone(frequency_hz, duration_ms, cancelled) : std::nullopt;
    }
    bool finish_tone() override
    {
        return chosen_ != nullptr && chosen_->finish_tone();
    }

private:
    std::vector<std::unique_ptr<ToneDevice>> devices_;
    ToneDevice* chosen_ = nullptr;
};
