/*
 * Passes audio to the worker through the ring, posting after each step so it can sleep.
 */
#include "platform/speech/StreamingRequest.h"

namespace murmel {

StreamingRequest::StreamingRequest(std::shared_ptr<Wakeup> worker, std::size_t capacity)
    : worker_(std::move(worker)), samples_(capacity) {}

void StreamingRequest::append(const float* samples, std::size_t frameCount) {
    if (audioEnded_.load(std::memory_order_relaxed) || frameCount == 0) {
        return;
    }
    samples_.write(samples, frameCount);
    worker_->post();
}

void StreamingRequest::endAudio() {
    // Release pairs with audioEnded()'s acquire, making this thread's earlier ring writes visible.
    audioEnded_.store(true, std::memory_order_release);
    worker_->post();
}

}  // namespace murmel
