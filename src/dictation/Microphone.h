#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/AudioCapture.h"
#include "platform/RunLoop.h"
#include "platform/SpeechRecognition.h"

namespace murmel {

// Captures the default audio input, feeds every buffer to the current
// recognition request and measures each buffer's loudness as a level from 0
// to 1. Stays stopped between sessions. Capture starts without waiting for
// the sound server; when it cannot start or ends by itself, the microphone
// logs why, stops, and tells whoever started it. Main thread, except `level`,
// which is callable from any thread.
class Microphone {
public:
    using FailureHandler = std::function<void(const CaptureFailure& failure)>;

    // Quietest RMS amplitude measured; below it the level is 0 anyway.
    static constexpr float kLevelFloor = 1e-7f;
    static constexpr float kSilentDecibels = -55.0f;  // level 0
    static constexpr float kLoudDecibels = -15.0f;    // level 1

    // `input` and `runLoop` outlive the microphone.
    Microphone(AudioInput& input, RunLoop& runLoop);
    ~Microphone();
    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

    // Asks the platform for microphone access; does not wait. A refusal is
    // logged when the answer comes, on whatever thread it comes.
    static void requestPermission(AudioInput& input);

    // Makes `request` the sink and starts capture when it is not running.
    // True when capture runs afterwards; a failure is logged. When capture
    // later fails to come up or ends by itself, the level drops to 0 at once;
    // then, on the main thread, the failure is logged, capture stops and
    // `onFailure` (of the latest start) is told.
    bool start(std::shared_ptr<RecognitionRequest> request, FailureHandler onFailure = {});
    // Stops capture and forgets the sink; no failure is reported afterwards.
    void stop();
    bool isCapturing() const { return engine_ != nullptr; }
    // Whether the running capture, or the latest one when none runs, has
    // delivered audio: the input works.
    bool hasHeardAudio() const;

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
        bool heard = false;  // a buffer arrived since the capture started
        std::shared_ptr<RecognitionRequest> sink;
    };

    static void tap(Shared& shared, const float* samples, std::size_t frameCount);
    void reset();
    void captureFailed(std::uint64_t capture, const CaptureFailure& failure);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    AudioInput& input_;
    RunLoop& runLoop_;
    std::unique_ptr<AudioCapture> engine_;
    std::uint64_t captureNumber_ = 0;  // counts the captures started
    FailureHandler onFailure_;
    // Sinks replaced while capture ran. The audio thread may still hold one
    // for the buffer it is appending; they are released on this thread once
    // capture has stopped, so no request is ever destroyed on the audio thread.
    std::vector<std::shared_ptr<RecognitionRequest>> retiredSinks_;
    // Failure reports posted to the main thread check this token, so that one
    // arriving after the microphone is gone does nothing.
    std::shared_ptr<Microphone*> self_ = std::make_shared<Microphone*>(this);
};

}  // namespace murmel
