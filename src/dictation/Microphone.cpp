/*
 * Runs the audio capture behind a session and passes its buffers to a recognition request. start()
 * sets the sink before it makes a capture, so the first buffer already has somewhere to go; tap()
 * then measures each buffer and appends it on the audio thread. The two threads share the sink and
 * the level through Shared, under its mutex. Failures travel from the audio thread through the run
 * loop to captureFailed(), which stops capture before it tells the caller.
 */
#include "dictation/Microphone.h"

#include <cmath>
#include <string>
#include <utility>

#include "log/Log.h"

namespace murmel {

namespace {

std::string describe(const CaptureFailure& failure) {
    switch (failure.kind) {
        case CaptureFailure::Kind::noDevice:
            return "no audio input device";
        case CaptureFailure::Kind::failed:
            return "could not start microphone: " + failure.reason;
        case CaptureFailure::Kind::lost:
            return "microphone lost: " + failure.reason;
    }
    return "microphone lost: " + failure.reason;
}

}  // namespace

Microphone::Microphone(AudioInput& input, RunLoop& runLoop) : input_(input), runLoop_(runLoop) {}

Microphone::~Microphone() {
    stop();
}

void Microphone::requestPermission(AudioInput& input) {
    input.requestAccess([](bool granted) {
        if (!granted) {
            Log::error("microphone permission denied");
        }
    });
}

float Microphone::levelForRms(float rms) {
    // Written as a negation so that NaN is caught along with zero, whose logarithm would be minus
    // infinity.
    if (!(rms > kLevelFloor)) {
        rms = kLevelFloor;
    }
    float decibels = 20.0f * std::log10(rms);
    // An RMS of 0.01 is -40 dB, so (-40 + 55) / 40 gives a level of 0.375.
    float level = (decibels - kSilentDecibels) / (kLoudDecibels - kSilentDecibels);
    if (level <= 0.0f) {
        return 0.0f;
    }
    return level > 1.0f ? 1.0f : level;
}

float Microphone::levelOf(const float* samples, std::size_t frameCount) {
    if (samples == nullptr || frameCount == 0) {
        return 0.0f;
    }
    float sum = 0.0f;
    for (std::size_t i = 0; i < frameCount; ++i) {
        sum += samples[i] * samples[i];
    }
    return levelForRms(std::sqrt(sum / static_cast<float>(frameCount)));
}

// Audio thread: no allocation, no waiting beyond the short critical section.
void Microphone::tap(Shared& shared, const float* samples, std::size_t frameCount) {
    // Worked out before locking, which keeps the critical section down to two stores and a pointer
    // copy.
    float level = levelOf(samples, frameCount);
    std::shared_ptr<RecognitionRequest> sink;
    {
        std::lock_guard lock(shared.mutex);
        shared.level = level;
        shared.heard = true;
        sink = shared.sink;
    }
    if (sink && samples != nullptr && frameCount > 0) {
        // Appended outside the lock, so a slow append() does not hold up level() or start(). The
        // local copy keeps the request alive even if the sink is replaced meanwhile.
        sink->append(samples, frameCount);
    }
}

bool Microphone::start(std::shared_ptr<RecognitionRequest> request, FailureHandler onFailure) {
    {
        std::lock_guard lock(shared_->mutex);
        // After the swap `request` holds the previous sink, which is therefore released or retired
        // outside the lock.
        std::swap(shared_->sink, request);
    }
    onFailure_ = std::move(onFailure);
    if (engine_) {
        // Capture runs already and now feeds the new request.
        if (request) {
            retiredSinks_.push_back(std::move(request));
        }
        return true;
    }
    request.reset();

    {
        std::lock_guard lock(shared_->mutex);
        shared_->heard = false;
    }
    std::unique_ptr<AudioCapture> capture = input_.makeCapture();
    CaptureStart started;
    if (capture) {
        // If capture 3 fails but capture 4 has started by the time the report reaches the main
        // thread, captureFailed() compares 3 with 4 and ignores it.
        const std::uint64_t number = ++captureNumber_;
        started = capture->start(
            [shared = shared_](const float* samples, std::size_t frameCount) {
                tap(*shared, samples, frameCount);
            },
            // Audio thread: the last level must not count as a voice from now
            // on; the rest happens on the main thread.
            [shared = shared_, &runLoop = runLoop_, weak = std::weak_ptr<Microphone*>(self_),
             number](const CaptureFailure& failure) {
                {
                    std::lock_guard lock(shared->mutex);
                    shared->level = 0;
                }
                runLoop.post([weak, number, failure] {
                    if (auto self = weak.lock()) {
                        (*self)->captureFailed(number, failure);
                    }
                });
            });
    } else {
        started.status = CaptureStart::Status::noDevice;
    }
    if (started.ok()) {
        engine_ = std::move(capture);
        return true;
    }
    // The false return already tells the caller, so the handler is dropped.
    onFailure_ = nullptr;
    if (started.status == CaptureStart::Status::noDevice) {
        Log::error("no audio input device");
    } else {
        Log::error("could not start microphone: " + started.reason);
    }
    reset();
    return false;
}

// Main thread, for a failure reported on the audio thread. A capture that has
// been stopped or replaced since is not this microphone's concern any more.
void Microphone::captureFailed(std::uint64_t capture, const CaptureFailure& failure) {
    if (!engine_ || capture != captureNumber_) {
        return;
    }
    Log::error(describe(failure));
    // Moved out first because stop() clears onFailure_. Calling it last leaves the handler free to
    // call stop() or start() itself.
    FailureHandler onFailure = std::move(onFailure_);
    stop();
    if (onFailure) {
        onFailure(failure);
    }
}

void Microphone::stop() {
    if (engine_) {
        // Capture ends before the sinks are let go, which keeps their release off the audio
        // thread.
        engine_->stop();
        engine_.reset();
    }
    onFailure_ = nullptr;
    reset();
    retiredSinks_.clear();
}

void Microphone::reset() {
    // Declared outside the locked block, so the request is released only after the mutex is free.
    std::shared_ptr<RecognitionRequest> sink;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->level = 0;
        std::swap(shared_->sink, sink);
    }
}

bool Microphone::hasHeardAudio() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->heard;
}

float Microphone::level() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->level;
}

}  // namespace murmel
