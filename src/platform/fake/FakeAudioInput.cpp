/*
 * Implements a test audio input and its captures around one shared State. A capture's start()
 * installs its tap and failure handler there, push() and failFromThread() call them, and stop()
 * takes them out again. One mutex guards the State and stays locked during those calls, so stop()
 * from another thread waits until a running tap or failure handler has returned.
 */
#include "platform/fake/FakeAudioInput.h"

#include <thread>

#include "platform/fake/FakeAudioCapture.h"

namespace murmel {

// Held by shared_ptr from the input and from each capture, so a capture can still stop after the
// input is gone.
struct FakeAudioInput::State {
    mutable std::mutex mutex;  // also held while a tap runs
    CaptureStart nextStart{CaptureStart::Status::started, {}};
    bool accessGranted = true;
    AudioCapture::Tap tap;  // of the running capture
    AudioCapture::FailureHandler onFailure;
    const FakeAudioCapture* running = nullptr;
    bool failed = false;  // the running capture has reported a failure
    int starts = 0;
    int stops = 0;
};

FakeAudioInput::FakeAudioInput() : state_(std::make_shared<State>()) {}

FakeAudioInput::~FakeAudioInput() = default;

std::unique_ptr<AudioCapture> FakeAudioInput::makeCapture() {
    return std::make_unique<FakeAudioCapture>(state_);
}

void FakeAudioInput::requestAccess(std::function<void(bool granted)> onAnswer) {
    bool granted;
    {
        // The lock covers only the read, so onAnswer may call back into this input; the mutex is
        // not recursive.
        std::lock_guard lock(state_->mutex);
        granted = state_->accessGranted;
    }
    if (onAnswer) {
        onAnswer(granted);
    }
}

void FakeAudioInput::failStarts(CaptureStart::Status status, std::string reason) {
    std::lock_guard lock(state_->mutex);
    state_->nextStart = CaptureStart{status, std::move(reason)};
}

void FakeAudioInput::succeedStarts() {
    std::lock_guard lock(state_->mutex);
    state_->nextStart = CaptureStart{CaptureStart::Status::started, {}};
}

void FakeAudioInput::setAccessGranted(bool granted) {
    std::lock_guard lock(state_->mutex);
    state_->accessGranted = granted;
}

bool FakeAudioInput::push(const float* samples, std::size_t frameCount) {
    std::lock_guard lock(state_->mutex);
    if (state_->running == nullptr || state_->failed || !state_->tap) {
        return false;
    }
    // Runs under the lock: a tap must not call stop() or another locking method on this thread.
    state_->tap(samples, frameCount);
    return true;
}

bool FakeAudioInput::failFromThread(CaptureFailure failure) {
    bool reported = false;
    std::thread audio([&] {
        std::lock_guard lock(state_->mutex);
        if (state_->running == nullptr || state_->failed) {
            return;
        }
        // Later pushes return false from here on, but running stays set, so isCapturing() is true
        // until stop().
        state_->failed = true;
        if (state_->onFailure) {
            state_->onFailure(failure);
        }
        reported = true;
    });
    // The join completes the thread's write to reported before it is read below.
    audio.join();
    return reported;
}

int FakeAudioInput::pushFromThread(const std::vector<float>& samples, int buffers) {
    int delivered = 0;
    std::thread audio([&] {
        for (int i = 0; i < buffers; ++i) {
            // Each push takes the lock anew, so stop() can fall between buffers: stopped after 2
            // of 5, the result is 2.
            if (push(samples)) {
                ++delivered;
            }
        }
    });
    audio.join();
    return delivered;
}

bool FakeAudioInput::isCapturing() const {
    std::lock_guard lock(state_->mutex);
    return state_->running != nullptr;
}

int FakeAudioInput::startCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->starts;
}

int FakeAudioInput::stopCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->stops;
}

FakeAudioCapture::FakeAudioCapture(std::shared_ptr<FakeAudioInput::State> state)
    : state_(std::move(state)) {}

FakeAudioCapture::~FakeAudioCapture() {
    // Clears the State's pointer to this capture before it dangles; after an earlier stop() this
    // does nothing.
    stop();
}

CaptureStart FakeAudioCapture::start(Tap tap, FailureHandler onFailure) {
    std::lock_guard lock(state_->mutex);
    ++state_->starts;
    CaptureStart result = state_->nextStart;
    // A failing start leaves the State's current capture, if there is one, in place.
    if (result.ok()) {
        // The fake has one audio input: a newer capture takes it over.
        state_->tap = std::move(tap);
        state_->onFailure = std::move(onFailure);
        state_->running = this;
        state_->failed = false;
        running_ = true;
    }
    return result;
}

void FakeAudioCapture::stop() {
    std::lock_guard lock(state_->mutex);
    if (!running_) {
        return;
    }
    running_ = false;
    ++state_->stops;
    // A capture that was taken over still counts its stop, but must not remove the newer capture's
    // tap and handlers.
    if (state_->running == this) {
        state_->running = nullptr;
        state_->tap = nullptr;
        state_->onFailure = nullptr;
        state_->failed = false;
    }
}

}  // namespace murmel
