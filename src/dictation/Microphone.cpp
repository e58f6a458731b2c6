#include "dictation/Microphone.h"

#include <cmath>
#include <string>
#include <utility>

#include "log/Log.h"

namespace murmel {

Microphone::Microphone(AudioInput& input) : input_(input) {}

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
    if (!(rms > kLevelFloor)) {
        rms = kLevelFloor;
    }
    float decibels = 20.0f * std::log10(rms);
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
    float level = levelOf(samples, frameCount);
    std::shared_ptr<RecognitionRequest> sink;
    {
        std::lock_guard lock(shared.mutex);
        shared.level = level;
        sink = shared.sink;
    }
    if (sink && samples != nullptr && frameCount > 0) {
        sink->append(samples, frameCount);
    }
}

bool Microphone::start(std::shared_ptr<RecognitionRequest> request) {
    {
        std::lock_guard lock(shared_->mutex);
        std::swap(shared_->sink, request);
    }
    if (engine_) {
        // Capture runs already and now feeds the new request.
        if (request) {
            retiredSinks_.push_back(std::move(request));
        }
        return true;
    }
    request.reset();

    std::unique_ptr<AudioCapture> capture = input_.makeCapture();
    CaptureStart started;
    if (capture) {
        started = capture->start([shared = shared_](const float* samples, std::size_t frameCount) {
            tap(*shared, samples, frameCount);
        });
    } else {
        started.status = CaptureStart::Status::noDevice;
    }
    if (started.ok()) {
        engine_ = std::move(capture);
        return true;
    }
    if (started.status == CaptureStart::Status::noDevice) {
        Log::error("no audio input device");
    } else {
        Log::error("could not start microphone: " + started.reason);
    }
    reset();
    return false;
}

void Microphone::stop() {
    if (engine_) {
        engine_->stop();
        engine_.reset();
    }
    reset();
    retiredSinks_.clear();
}

void Microphone::reset() {
    std::shared_ptr<RecognitionRequest> sink;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->level = 0;
        std::swap(shared_->sink, sink);
    }
}

float Microphone::level() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->level;
}

}  // namespace murmel
