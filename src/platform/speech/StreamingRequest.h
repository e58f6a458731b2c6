#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/SpeechRecognition.h"
#include "platform/speech/SampleRing.h"
#include "platform/speech/Wakeup.h"

namespace murmel {

// The audio of one recognition on its way from the audio thread to the
// recogniser's worker: a preallocated ring, so appending never allocates,
// locks or waits. Audio that arrives while the worker is more than the ring's
// length behind is dropped.
class StreamingRequest : public RecognitionRequest {
public:
    // Thirty seconds at the capture rate: room for the model to finish
    // loading, or the previous recognition to finish, while the user speaks.
    static constexpr std::size_t kDefaultCapacity = 16000 * 30;

    explicit StreamingRequest(std::shared_ptr<Wakeup> worker,
                              std::size_t capacity = kDefaultCapacity);

    void append(const float* samples, std::size_t frameCount) override;
    void endAudio() override;

    // The worker's side.
    SampleRing& samples() { return samples_; }
    bool audioEnded() const { return audioEnded_.load(std::memory_order_acquire); }

private:
    std::shared_ptr<Wakeup> worker_;
    SampleRing samples_;
    std::atomic<bool> audioEnded_{false};
};

}  // namespace murmel
