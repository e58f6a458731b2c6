#include "platform/pulse/PulseAudioInput.h"

#include "platform/pulse/PulseAudioCapture.h"

namespace murmel {

std::unique_ptr<AudioCapture> PulseAudioInput::makeCapture() {
    return std::make_unique<PulseAudioCapture>(startTimeout_);
}

void PulseAudioInput::requestAccess(std::function<void(bool granted)> onAnswer) {
    if (onAnswer) {
        onAnswer(true);
    }
}

}  // namespace murmel
