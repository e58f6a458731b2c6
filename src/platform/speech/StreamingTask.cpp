/*
 * Links a recognition's caller and its worker through one shared state, whose mutex orders
 * deliveries against cancellation.
 */
#include "platform/speech/StreamingTask.h"

namespace murmel {

StreamingTaskState::StreamingTaskState(std::shared_ptr<StreamingRequest> request,
                                       SpeechRecognizer::ResultHandler onResult)
    : request_(std::move(request)), onResult_(std::move(onResult)) {}

void StreamingTaskState::deliver(std::optional<RecognitionResult> result,
                                 std::optional<std::string> error) {
    // Held across the handler call, so cancel() on another thread waits for it; being recursive,
    // it lets the handler itself cancel.
    std::lock_guard lock(deliveryMutex_);
    if (isCancelled() || !onResult_) {
        return;
    }
    onResult_(std::move(result), std::move(error));
}

void StreamingTaskState::cancel() {
    std::lock_guard lock(deliveryMutex_);
    cancelled_.store(true, std::memory_order_release);
}

StreamingTask::StreamingTask(std::shared_ptr<StreamingTaskState> state,
                             std::shared_ptr<Wakeup> worker)
    : state_(std::move(state)), worker_(std::move(worker)) {}

StreamingTask::~StreamingTask() {
    cancel();
}

void StreamingTask::cancel() {
    // Destruction after an explicit cancel posts no second time.
    if (state_->isCancelled()) {
        return;
    }
    state_->cancel();
    // Wakes a worker waiting on this semaphore without needing more audio.
    worker_->post();
}

}  // namespace murmel
