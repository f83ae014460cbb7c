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

    // The one chosen last is tried first, and not a second time in the same
    // round: a server that hangs in its opening costs one opening's bound.
    bool ensure_open() override
    {
        ToneDevice* const chosen_last = chosen_;
        if (chosen_last != nullptr && chosen_last->ensure_open()) {
            return true;
        }
        const auto opened = std::ranges::find_if(devices_, [&](const std::unique_ptr<ToneDevice>& device) {
            return device.get() != chosen_last && device->ensure_open();
        });
        chosen_ = opened != devices_.end() ? opened->get() : nullptr;
        return chosen_ != nullptr;
    }
    std::optional<ToneTimes> play_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms,
                                       const Cancelled& cancelled) override
    {
        return chosen_ != nullptr ? chosen_->play_tone(frequency_hz, duration_ms, cancelled) : std::nullopt;
    }
    bool finish_tone() override
    {
        return chosen_ != nullptr && chosen_->finish_tone();
    }

private:
    std::vector<std::unique_ptr<ToneDevice>> devices_;
    ToneDevice* chosen_ = nullptr;
};
