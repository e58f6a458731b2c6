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
    // `timeout`: how long each capture waits for the server (see
    // PulseAudioCapture).
    explicit PulseAudioInput(Seconds timeout = Seconds(3)) : timeout_(timeout) {}

    std::unique_ptr<AudioCapture> makeCapture() override;
    void requestAccess(std::function<void(bool granted)> onAnswer) override;

private:
    Seconds timeout_;
};

}  // namespace murmel
