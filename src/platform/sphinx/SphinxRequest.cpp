/*
 * Takes audio from the caller into a sample buffer and wakes the worker for new samples and for
 * the end.
 */
#include "platform/sphinx/SphinxRequest.h"

namespace murmel {

SphinxRequest::SphinxRequest(std::shared_ptr<Wakeup> worker, std::size_t capacity)
    : worker_(std::move(worker)), samples_(capacity) {}

void SphinxRequest::append(const float* samples, std::size_t frameCount) {
    // Samples after the end are dropped without waking the worker.
    if (audioEnded_.load(std::memory_order_relaxed) || frameCount == 0) {
        return;
    }
    samples_.write(samples, frameCount);
    worker_->post();
}

void SphinxRequest::endAudio() {
    audioEnded_.store(true, std::memory_order_release);
    worker_->post();
}

}  // namespace murmel
