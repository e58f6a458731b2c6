/*
 * Passes results from a worker to the caller's handler until the task is cancelled. Results and
 * cancelling go through one mutex in the shared state, so a cancel never falls in the middle of a
 * handler call. Destroying the task cancels it.
 */
#include "platform/sphinx/SphinxRecognitionTask.h"

namespace murmel {

SphinxTaskState::SphinxTaskState(std::shared_ptr<SphinxRequest> request,
                                 SpeechRecognizer::ResultHandler onResult)
    : request_(std::move(request)), onResult_(std::move(onResult)) {}

void SphinxTaskState::deliver(std::optional<RecognitionResult> result,
                              std::optional<std::string> error) {
    std::lock_guard lock(deliveryMutex_);
    if (isCancelled() || !onResult_) {
        return;
    }
    onResult_(std::move(result), std::move(error));
}

void SphinxTaskState::cancel() {
    // Waits for a handler call in progress; once this returns, no further result reaches the
    // handler.
    std::lock_guard lock(deliveryMutex_);
    cancelled_.store(true, std::memory_order_release);
}

SphinxRecognitionTask::SphinxRecognitionTask(std::shared_ptr<SphinxTaskState> state,
                                             std::shared_ptr<Wakeup> worker)
    : state_(std::move(state)), worker_(std::move(worker)) {}

SphinxRecognitionTask::~SphinxRecognitionTask() {
    cancel();
}

void SphinxRecognitionTask::cancel() {
    if (state_->isCancelled()) {
        return;
    }
    state_->cancel();
    // Posted after the flag is set, so a worker woken by it already sees the cancel.
    worker_->post();
}

}  // namespace murmel
