#pragma once

#include <memory>

#include "platform/AudioCapture.h"
#include "platform/fake/FakeAudioInput.h"

namespace murmel {

// One capture of a FakeAudioInput; the input's test controls drive it.
class FakeAudioCapture final : public AudioCapture {
public:
    explicit FakeAudioCapture(std::shared_ptr<FakeAudioInput::State> state);
    ~FakeAudioCapture() override;

    CaptureStart start(Tap tap, FailureHandler onFailure) override;
    void stop() override;

private:
    std::shared_ptr<FakeAudioInput::State> state_;
    bool running_ = false;
};

}  // namespace murmel
