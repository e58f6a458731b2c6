#pragma once

#include <functional>
#include <memory>

#include "platform/AudioCapture.h"

namespace murmel {

// The default PulseAudio source (also served by pipewire-pulse). Linux has
// no microphone permission: access is always granted.
class PulseAudioInput final : public AudioInput {
public:
    std::unique_ptr<AudioCapture> makeCapture() override;
    void requestAccess(std::function<void(bool granted)> onAnswer) override;
};

}  // namespace murmel
