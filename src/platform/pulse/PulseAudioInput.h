#pragma once

#include <functional>
#include <memory>

#include "platform/AudioCapture.h"
#include "platform/Clock.h"

namespace murmel {

// The default PulseAudio source (also served by pipewire-pulse). Linux has
// no microphone permission: access is always granted.
class PulseAudioInput final : public AudioInput {
public:
    // `startTimeout`: how long each capture waits for the server to start
    // recording (see PulseAudioCapture).
    explicit PulseAudioInput(Seconds startTimeout = Seconds(3)) : startTimeout_(startTimeout) {}

    std::unique_ptr<AudioCapture> makeCapture() override;
    void requestAccess(std::function<void(bool granted)> onAnswer) override;

private:
    Seconds startTimeout_;
};

}  // namespace murmel
