#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/LifetimeToken.h"
#include "platform/AudioCapture.h"
#include "platform/RunLoop.h"
#include "platform/TaskHandle.h"
#include "platform/TrainingWindow.h"
#include "platform/VoiceTraining.h"

namespace murmel {

// The guided training of the recogniser to the user's voice: the window shows
// one sentence of the language's list at a time and records it while the user
// reads (Space or the record button starts and stops), with a level meter. A
// recording that is silent, clipped or far too short for its sentence is
// refused with the reason, and the user reads the sentence again; "Redo
// Previous" takes back the latest accepted one. Once every sentence is read,
// the adaptation runs in the background with its progress shown and a cancel,
// and the window tells the result in plain words. Main thread.
class VoiceTrainingSession {
public:
    enum class Stage {
        closed,     // no window
        reading,    // a sentence is shown, nothing records
        recording,  // the user reads the sentence shown
        adapting,   // the model is being adapted
        over,       // the result (or the failure, or the cancel) is shown
    };

    // A recording longer than this is stopped and refused.
    static constexpr Seconds kLongestRecording{30};
    // How often the level meter follows the microphone.
    static constexpr Seconds kLevelInterval{0.05};

    VoiceTrainingSession(RunLoop& runLoop, AudioInput& audioInput, VoiceTraining& training,
                         TrainingWindow& window);
    ~VoiceTrainingSession();
    VoiceTrainingSession(const VoiceTrainingSession&) = delete;
    VoiceTrainingSession& operator=(const VoiceTrainingSession&) = delete;

    // An adapted model was kept for `language` (and is in place on disk).
    std::function<void(const std::string& language)> onVoiceChanged;

    // Whether Murmel brings sentences to train `language` with.
    bool canTrain(const std::string& language) const;
    // Shows the window at the first sentence of `language`; when a training
    // runs already, only brings its window to the front. False when
    // `language` cannot be trained.
    bool open(const std::string& language);
    // Space or the record button: starts or stops the recording.
    void record();
    // Takes back the latest accepted recording and shows its sentence again.
    void redo();
    // The "Cancel"/"Close" button: stops a running adaptation (the window
    // stays and says so), otherwise closes the training.
    void cancel();
    // Ends the training: stops the recording or the adaptation, forgets the
    // recordings and removes the window.
    void close();

    Stage stage() const { return stage_; }
    const std::string& language() const { return language_; }

private:
    // What the audio thread fills while a sentence records.
    struct Take {
        explicit Take(std::size_t capacity);
        std::mutex mutex;
        std::vector<std::int16_t> samples;  // reserved: the audio thread never allocates
        float level = 0;
        bool full = false;
    };

    void startRecording();
    void stopRecording(bool tooLong);
    void dropCapture();
    void followLevel();
    void captureFailed(const std::shared_ptr<Take>& take, const CaptureFailure& failure);
    void startAdapting();
    void adaptationProgressed(int step, int steps, const std::string& what);
    void adaptationFinished(const VoiceAdaptationResult& result);
    void show();

    RunLoop& runLoop_;
    AudioInput& audioInput_;
    VoiceTraining& training_;
    TrainingWindow& window_;
    Stage stage_ = Stage::closed;
    std::string language_;
    std::vector<std::string> sentences_;
    std::vector<VoiceRecording> recordings_;  // accepted, one per sentence read so far
    std::string heading_;
    std::string message_;
    std::optional<double> progress_;
    std::unique_ptr<AudioCapture> capture_;
    std::shared_ptr<Take> take_;
    TaskHandle levelWatch_;
    std::unique_ptr<VoiceAdaptation> adaptation_;
    LifetimeToken<VoiceTrainingSession> lifetime_{*this};
};

}  // namespace murmel
