#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/AudioCapture.h"
#include "platform/SpeechRecognition.h"

namespace murmel {

// Captures the default audio input, feeds every buffer to the current
// recognition request and measures each buffer's loudness as a level from 0
// to 1. Stays stopped between sessions. Main thread, except `level`, which is
// callable from any thread.
class Microphone {
public:
    // Quietest RMS amplitude measured; below it the level is 0 anyway.
    static constexpr float kLevelFloor = 1e-7f;
    static constexpr float kSilentDecibels = -55.0f;  // level 0
    static constexpr float kLoudDecibels = -15.0f;    // level 1

    // `input` outlives the microphone.
    explicit Microphone(AudioInput& input);
    ~Microphone();
    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

    // Asks the platform for microphone access; does not wait. A refusal is
    // logged when the answer comes, on whatever thread it comes.
    static void requestPermission(AudioInput& input);

    // Makes `request` the sink and starts capture when it is not running.
    // True when capture runs afterwards; a failure is logged.
    bool start(std::shared_ptr<RecognitionRequest> request);
    // Stops capture and forgets the sink.
    void stop();
    bool isCapturing() const { return engine_ != nullptr; }

    // Loudness of the latest buffer, 0 while not capturing. Any thread.
    float level() const;

    // The level of one buffer of mono samples (0 for no samples).
    static float levelOf(const float* samples, std::size_t frameCount);
    // The level of an RMS amplitude: 0 at -55 dBFS, 1 at -15 dBFS, linear in
    // decibels between.
    static float levelForRms(float rms);

private:
    // The only state the audio thread touches. Owned by the tap as much as by
    // the microphone, so a late buffer never reaches a destroyed object.
    struct Shared {
        std::mutex mutex;  // held only for a store and a load
        float level = 0;
        std::shared_ptr<RecognitionRequest> sink;
    };

    static void tap(Shared& shared, const float* samples, std::size_t frameCount);
    void reset();

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    AudioInput& input_;
    std::unique_ptr<AudioCapture> engine_;
    // Sinks replaced while capture ran. The audio thread may still hold one
    // for the buffer it is appending; they are released on this thread once
    // capture has stopped, so no request is ever destroyed on the audio thread.
    std::vector<std::shared_ptr<RecognitionRequest>> retiredSinks_;
};

}  // namespace murmel
