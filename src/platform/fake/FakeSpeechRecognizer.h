#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/SpeechRecognition.h"

namespace murmel {

// A request that records the audio appended to it. Thread safe.
class FakeRecognitionRequest final : public RecognitionRequest {
public:
    void append(const float* samples, std::size_t frameCount) override;
    void endAudio() override;

    // Test control.
    std::size_t framesAppended() const;
    int buffersAppended() const;
    bool audioEnded() const;
    // Frames appended after endAudio (there should be none).
    std::size_t framesAfterEnd() const;

private:
    mutable std::mutex mutex_;
    std::size_t frames_ = 0;
    std::size_t framesAfterEnd_ = 0;
    int buffers_ = 0;
    bool ended_ = false;
};

// The test's view of one started recognition task: emits results into the
// task's handler (on the calling thread, which may be any thread) and tells
// what happened to the task.
class FakeRecognition {
public:
    FakeRecognition(std::shared_ptr<FakeRecognitionRequest> request,
                    SpeechRecognizer::ResultHandler handler);

    void emitPartial(const std::string& text);
    void emitFinal(const std::string& text);
    void emitError(const std::string& error = "recognition failed");
    void emit(std::optional<RecognitionResult> result, std::optional<std::string> error);
    // Emits from a new thread and waits for it.
    void emitFromThread(std::optional<RecognitionResult> result, std::optional<std::string> error);

    const std::shared_ptr<FakeRecognitionRequest>& request() const { return request_; }
    bool isCancelled() const;
    // The owner dropped the task object.
    bool isReleased() const;

    void markCancelled();
    void markReleased();

private:
    std::shared_ptr<FakeRecognitionRequest> request_;
    SpeechRecognizer::ResultHandler handler_;
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    bool released_ = false;
};

// A recogniser for tests: every task it starts becomes a FakeRecognition the
// test drives.
class FakeSpeechRecognizer final : public SpeechRecognizer {
public:
    explicit FakeSpeechRecognizer(std::string identifier, bool available = true);

    bool isAvailable() const override;
    std::string localeIdentifier() const override { return identifier_; }
    std::shared_ptr<RecognitionRequest> makeRequest() override;
    std::unique_ptr<RecognitionTask> startTask(std::shared_ptr<RecognitionRequest> request,
                                               ResultHandler onResult) override;

    // Test control (main thread).
    void setAvailable(bool available);
    // Every task started so far, oldest first.
    const std::vector<std::shared_ptr<FakeRecognition>>& recognitions() const {
        return recognitions_;
    }
    // The latest task, or none.
    std::shared_ptr<FakeRecognition> lastRecognition() const;

private:
    std::string identifier_;
    bool available_;
    std::vector<std::shared_ptr<FakeRecognition>> recognitions_;
};

}  // namespace murmel
