#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/SpeechRecognition.h"
#include "platform/speech/StreamingRequest.h"
#include "platform/speech/Wakeup.h"

namespace murmel {

// What the worker and the task handle share about one recognition.
class StreamingTaskState {
public:
    StreamingTaskState(std::shared_ptr<StreamingRequest> request,
                       SpeechRecognizer::ResultHandler onResult);

    // Null when the request did not come from this backend.
    const std::shared_ptr<StreamingRequest>& request() const { return request_; }

    // Calls the handler unless the task has been cancelled. Worker thread.
    void deliver(std::optional<RecognitionResult> result, std::optional<std::string> error);

    // After it returns, the handler is never called again (a call already
    // running on the worker has finished). Any thread, also from within the
    // handler.
    void cancel();
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

private:
    std::shared_ptr<StreamingRequest> request_;
    SpeechRecognizer::ResultHandler onResult_;
    std::recursive_mutex deliveryMutex_;
    std::atomic<bool> cancelled_{false};
};

// The caller's handle of a recognition. Dropping it cancels the recognition,
// so nobody's worker keeps decoding for a caller that is gone.
class StreamingTask : public RecognitionTask {
public:
    StreamingTask(std::shared_ptr<StreamingTaskState> state, std::shared_ptr<Wakeup> worker);
    ~StreamingTask() override;

    void cancel() override;

private:
    std::shared_ptr<StreamingTaskState> state_;
    std::shared_ptr<Wakeup> worker_;
};

}  // namespace murmel
