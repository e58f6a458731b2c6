/*
 * Lets a test play the speech engine. startTask wraps the caller's result handler in a
 * FakeRecognition, which the recogniser keeps and the returned task shares. The test emits results
 * through that object, while cancelling or destroying the task sets flags on it. The request
 * counts audio under its own mutex, so one thread can append while another reads the totals.
 */
#include "platform/fake/FakeSpeechRecognizer.h"

#include <thread>
#include <utility>

namespace murmel {

void FakeRecognitionRequest::append(const float* /*samples*/, std::size_t frameCount) {
    std::lock_guard lock(mutex_);
    // Late frames count in both totals: 100 frames before endAudio and 50 after give
    // framesAppended 150 and framesAfterEnd 50.
    frames_ += frameCount;
    ++buffers_;
    if (ended_) {
        framesAfterEnd_ += frameCount;
    }
}

void FakeRecognitionRequest::endAudio() {
    std::lock_guard lock(mutex_);
    ended_ = true;
}

std::size_t FakeRecognitionRequest::framesAppended() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

int FakeRecognitionRequest::buffersAppended() const {
    std::lock_guard lock(mutex_);
    return buffers_;
}

bool FakeRecognitionRequest::audioEnded() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

std::size_t FakeRecognitionRequest::framesAfterEnd() const {
    std::lock_guard lock(mutex_);
    return framesAfterEnd_;
}

FakeRecognition::FakeRecognition(std::shared_ptr<FakeRecognitionRequest> request,
                                 SpeechRecognizer::ResultHandler handler)
    : request_(std::move(request)), handler_(std::move(handler)) {}

void FakeRecognition::emitPartial(const std::string& text) {
    emit(RecognitionResult{text, false, {}}, std::nullopt);
}

void FakeRecognition::emitFinal(const std::string& text) {
    emit(RecognitionResult{text, true, {}}, std::nullopt);
}

void FakeRecognition::emitError(const std::string& error) {
    emit(std::nullopt, error);
}

void FakeRecognition::emit(std::optional<RecognitionResult> result,
                           std::optional<std::string> error) {
    // The flags are not consulted, so results still reach the handler after a cancel or release.
    // No lock is held here, so the handler can cancel or destroy its task without deadlocking on
    // mutex_.
    if (handler_) {
        handler_(std::move(result), std::move(error));
    }
}

void FakeRecognition::emitFromThread(std::optional<RecognitionResult> result,
                                     std::optional<std::string> error) {
    // Capturing by reference is sound because join keeps the parameters alive until the worker
    // ends. The handler must not wait for the calling thread, which is blocked in join.
    std::thread worker([&] { emit(std::move(result), std::move(error)); });
    worker.join();
}

bool FakeRecognition::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool FakeRecognition::isReleased() const {
    std::lock_guard lock(mutex_);
    return released_;
}

void FakeRecognition::markCancelled() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
}

void FakeRecognition::markReleased() {
    std::lock_guard lock(mutex_);
    released_ = true;
}

namespace {

// The handle given to the code under test. Destroying it marks the recognition released but not
// cancelled, so a test can tell the two apart. Shared ownership keeps the recognition readable
// after the task is gone.
class FakeRecognitionTask final : public RecognitionTask {
public:
    explicit FakeRecognitionTask(std::shared_ptr<FakeRecognition> recognition)
        : recognition_(std::move(recognition)) {}
    ~FakeRecognitionTask() override { recognition_->markReleased(); }

    void cancel() override { recognition_->markCancelled(); }

private:
    std::shared_ptr<FakeRecognition> recognition_;
};

}  // namespace

FakeSpeechRecognizer::FakeSpeechRecognizer(std::string identifier, bool available)
    : identifier_(std::move(identifier)), available_(available) {}

bool FakeSpeechRecognizer::isAvailable() const {
    return available_;
}

void FakeSpeechRecognizer::setAvailable(bool available) {
    available_ = available;
}

std::shared_ptr<RecognitionRequest> FakeSpeechRecognizer::makeRequest() {
    return std::make_shared<FakeRecognitionRequest>();
}

std::unique_ptr<RecognitionTask> FakeSpeechRecognizer::startTask(
    std::shared_ptr<RecognitionRequest> request, ResultHandler onResult) {
    // The cast gives null for a request of another type, and request() on the recognition then
    // returns null.
    auto recognition = std::make_shared<FakeRecognition>(
        std::dynamic_pointer_cast<FakeRecognitionRequest>(request), std::move(onResult));
    // Kept for the recogniser's lifetime, along with the handler and whatever it captured.
    recognitions_.push_back(recognition);
    return std::make_unique<FakeRecognitionTask>(recognition);
}

std::shared_ptr<FakeRecognition> FakeSpeechRecognizer::lastRecognition() const {
    return recognitions_.empty() ? nullptr : recognitions_.back();
}

}  // namespace murmel
