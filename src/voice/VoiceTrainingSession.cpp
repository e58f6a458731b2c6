/*
 * Leads the user through reading a list of sentences, keeps each accepted recording and hands the
 * whole set to an adaptation. `stage_` decides what a button press, timer tick or report may do,
 * and calls that do not fit the stage are dropped. The number of accepted recordings doubles as
 * the index of the sentence being read, so accepting or taking back a recording moves the place in
 * the list. Samples travel from the capture's callback through a shared, mutex-guarded Take, while
 * the stage itself changes on the main thread. show() rebuilds the view from the members after a
 * change.
 */
#include "voice/VoiceTrainingSession.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dictation/Microphone.h"
#include "log/Log.h"
#include "voice/RecordingCheck.h"
#include "voice/TrainingText.h"

namespace murmel {
namespace {

constexpr const char* kReadHint =
    "Press Space (or Record), read the sentence aloud in your usual voice, then press Space "
    "again.";
constexpr const char* kRecordingHint = "Recording\u2026 Press Space when you have read it all.";
constexpr const char* kTooLong =
    "The recording ran too long: press Space as soon as you have read the sentence.";

std::string sentenceHeading(std::size_t index, std::size_t count) {
    return "Sentence " + std::to_string(index + 1) + " of " + std::to_string(count);
}

// Full scale maps to plus or minus 32767, so -32768 does not occur; 0.5 gives 16383.5 and rounds
// to 16384. Without the clamp an input of 1.2 would give 39320, which does not fit 16 bits.
std::int16_t sampleOf(float value) {
    const float scaled = std::clamp(value, -1.0f, 1.0f) * 32767.0f;
    return static_cast<std::int16_t>(std::lround(scaled));
}

}  // namespace

VoiceTrainingSession::Take::Take(std::size_t capacity) {
    samples.reserve(capacity);
}

VoiceTrainingSession::VoiceTrainingSession(RunLoop& runLoop, AudioInput& audioInput,
                                           VoiceTraining& training, TrainingWindow& window)
    : runLoop_(runLoop), audioInput_(audioInput), training_(training), window_(window) {
    // The window is borrowed and the destructor leaves these callbacks set, so they are made
    // through `lifetime_` instead of capturing a bare `this`.
    window_.onRecord = lifetime_.guard(&VoiceTrainingSession::record);
    window_.onRedo = lifetime_.guard(&VoiceTrainingSession::redo);
    window_.onCancel = lifetime_.guard(&VoiceTrainingSession::cancel);
    window_.onClose = lifetime_.guard(&VoiceTrainingSession::close);
}

VoiceTrainingSession::~VoiceTrainingSession() {
    // Stops the capture while the members it works with still exist. `lifetime_` is declared last
    // and so is destroyed first, before `adaptation_`.
    dropCapture();
}

bool VoiceTrainingSession::canTrain(const std::string& language) const {
    return training_.sentences(language).size() >= kFewestTrainingRecordings;
}

bool VoiceTrainingSession::open(const std::string& language) {
    if (stage_ != Stage::closed) {
        window_.show();
        return true;
    }
    auto sentences = training_.sentences(language);
    // Checked before any member changes, so a refused language leaves the session closed.
    if (sentences.size() < kFewestTrainingRecordings) {
        Log::warning("voice training: no training sentences for " + language);
        return false;
    }
    language_ = language;
    sentences_ = std::move(sentences);
    recordings_.clear();
    adaptation_.reset();
    stage_ = Stage::reading;
    message_ = kReadHint;
    Log::info("voice training started for " + language_ + " with " +
              std::to_string(sentences_.size()) + " sentences");
    show();
    window_.show();
    return true;
}

void VoiceTrainingSession::record() {
    if (stage_ == Stage::reading) {
        startRecording();
    } else if (stage_ == Stage::recording) {
        stopRecording(false);
    }
}

void VoiceTrainingSession::redo() {
    if (stage_ != Stage::reading || recordings_.empty()) {
        return;
    }
    // Dropping the last recording also steps the sentence index back: with three accepted the
    // fourth sentence is shown, and after this the third.
    recordings_.pop_back();
    message_ = "Read this sentence again. " + std::string(kReadHint);
    show();
}

void VoiceTrainingSession::cancel() {
    if (stage_ == Stage::adapting && adaptation_) {
        adaptation_->cancel();  // reports `cancelled`, which shows it
        return;
    }
    close();
}

void VoiceTrainingSession::close() {
    if (stage_ == Stage::closed) {
        return;
    }
    dropCapture();
    if (stage_ == Stage::adapting) {
        Log::info("voice training closed while adapting: the adaptation is cancelled");
    }
    stage_ = Stage::closed;  // before the adaptation goes: its cancel report is not shown
    adaptation_.reset();
    recordings_.clear();
    sentences_.clear();
    window_.hide();
}

void VoiceTrainingSession::startRecording() {
    auto capture = audioInput_.makeCapture();
    if (!capture) {
        message_ = "No microphone can be used now.";
        show();
        return;
    }
    // The reserved size is the length limit as well: the tap below fills up to the capacity and no
    // further.
    const auto capacity = static_cast<std::size_t>(kLongestRecording.count() * kCaptureSampleRate);
    auto take = std::make_shared<Take>(capacity);
    // The tap shares ownership of the take instead of using the session, so the buffer stays valid
    // for it even after dropCapture() has let go of `take_`. The level is worked out before
    // locking to keep the lock short.
    auto tap = [take](const float* samples, std::size_t frameCount) {
        const float level = Microphone::levelOf(samples, frameCount);
        std::lock_guard lock(take->mutex);
        take->level = level;
        const std::size_t room = take->samples.capacity() - take->samples.size();
        const std::size_t kept = std::min(room, frameCount);
        for (std::size_t i = 0; i < kept; ++i) {
            take->samples.push_back(sampleOf(samples[i]));
        }
        // Set when samples had to be left out, so a recording that fills the buffer exactly still
        // counts as complete.
        if (kept < frameCount) {
            take->full = true;
        }
    };
    auto failed = lifetime_.guard(&VoiceTrainingSession::captureFailed);
    RunLoop& runLoop = runLoop_;
    // The failure is handed to the run loop, since captureFailed() changes main-thread state. It
    // carries its take along to show which recording it belongs to.
    auto onFailure = [&runLoop, failed, take](const CaptureFailure& failure) {
        runLoop.post([failed, take, failure] { failed(take, failure); });
    };
    const CaptureStart started = capture->start(std::move(tap), std::move(onFailure));
    // Nothing has been stored in the members yet, so after a failed start the stage is still
    // `reading` and the user can simply try again.
    if (!started.ok()) {
        message_ = started.status == CaptureStart::Status::noDevice
                       ? "No microphone was found: connect one and try again."
                       : "The microphone could not be started: " + started.reason;
        Log::error("voice training: " + message_);
        show();
        return;
    }
    capture_ = std::move(capture);
    take_ = std::move(take);
    stage_ = Stage::recording;
    message_ = kRecordingHint;
    levelWatch_ =
        runLoop_.every(kLevelInterval, lifetime_.guard(&VoiceTrainingSession::followLevel));
    show();
}

void VoiceTrainingSession::followLevel() {
    if (stage_ != Stage::recording || !take_) {
        return;
    }
    // Copy under the lock and release it before acting: stopRecording() locks the same mutex,
    // which is not recursive, and would deadlock if called from inside this block.
    float level = 0;
    bool full = false;
    {
        std::lock_guard lock(take_->mutex);
        level = take_->level;
        full = take_->full;
    }
    window_.setLevel(level);
    if (full) {
        stopRecording(true);
    }
}

// Can be called with nothing recording, as close() and the destructor may do. The capture is
// stopped before the session gives up its take.
void VoiceTrainingSession::dropCapture() {
    levelWatch_.cancel();
    if (capture_) {
        capture_->stop();
        capture_.reset();
    }
    take_.reset();
    window_.setLevel(0);
}

void VoiceTrainingSession::stopRecording(bool tooLong) {
    // Keep the take alive here, because dropCapture() resets `take_`.
    std::shared_ptr<Take> take = take_;
    dropCapture();
    stage_ = Stage::reading;
    std::vector<std::int16_t> samples;
    {
        // The capture has stopped: the audio thread writes no more.
        std::lock_guard lock(take->mutex);
        samples = std::move(take->samples);
        // The buffer may have filled since the last level tick, so a stop by the user has to look
        // at the flag too.
        tooLong = tooLong || take->full;
    }
    const std::string& sentence = sentences_[recordings_.size()];
    // An empty problem means accepted. The word count of the sentence gives the check a measure
    // for how long the recording ought to be.
    std::string problem =
        tooLong ? kTooLong
                : recordingProblem(samples, kCaptureSampleRate, wordsOf(sentence).size());
    if (!problem.empty()) {
        Log::info("voice training: recording of sentence " +
                  std::to_string(recordings_.size() + 1) + " refused: " + problem);
        message_ = problem;
        show();
        return;
    }
    recordings_.push_back({std::move(samples), sentence});
    // Must come before show(): with 20 sentences the 20th recording makes the index 20, one past
    // the end of the list.
    if (recordings_.size() == sentences_.size()) {
        startAdapting();
        return;
    }
    message_ = kReadHint;
    show();
}

void VoiceTrainingSession::captureFailed(const std::shared_ptr<Take>& take,
                                         const CaptureFailure& failure) {
    // A posted failure can arrive after its recording ended, even while the next one runs.
    // Comparing takes tells them apart, and since the posted task holds its take, a new one cannot
    // reuse that address.
    if (stage_ != Stage::recording || take != take_) {
        return;  // a capture that was stopped already
    }
    dropCapture();
    stage_ = Stage::reading;
    message_ =
        "The microphone stopped (" + failure.reason + "). Press Space to read the sentence again.";
    Log::error("voice training: the microphone stopped: " + failure.reason);
    show();
}

void VoiceTrainingSession::startAdapting() {
    // The split feeds just the message and the log. adapt() receives all the recordings, so the
    // numbers shown are right as long as it divides them the same way.
    const auto split = TrainingSplit::of(recordings_.size());
    stage_ = Stage::adapting;
    progress_ = 0.0;
    message_ = std::to_string(split.adaptation.size()) + " sentences adapt the model; " +
               std::to_string(split.heldBack.size()) +
               " are held back to check that it recognises you better.";
    Log::info("voice training: adapting " + language_ + " from " +
              std::to_string(split.adaptation.size()) + " sentences, " +
              std::to_string(split.heldBack.size()) + " held back");
    show();
    adaptation_ = training_.adapt(language_, recordings_);
    // With no adaptation object there is nobody to report the end, so the failure is fed by hand
    // into the same ending a report would reach.
    if (!adaptation_) {
        adaptationFinished({VoiceAdaptationResult::Outcome::failed, {}, "it could not start"});
        return;
    }
    adaptation_->onProgress = lifetime_.guard(&VoiceTrainingSession::adaptationProgressed);
    adaptation_->onFinished = lifetime_.guard(&VoiceTrainingSession::adaptationFinished);
}

void VoiceTrainingSession::adaptationProgressed(int step, int steps, const std::string& what) {
    if (stage_ != Stage::adapting || steps <= 0) {
        return;
    }
    // `step` counts from 1 and names the step now starting, so the bar shows finished steps: step
    // 1 of 4 gives 0, step 3 of 4 gives 0.5.
    progress_ = static_cast<double>(std::max(step - 1, 0)) / steps;
    message_ = what + "\u2026";
    show();
}

void VoiceTrainingSession::adaptationFinished(const VoiceAdaptationResult& result) {
    if (stage_ != Stage::adapting) {
        return;
    }
    // Leaving `adapting` first makes any later report a no-op. `adaptation_` is kept until
    // close(), because this may be running inside its own `onFinished`.
    stage_ = Stage::over;
    progress_.reset();
    using Outcome = VoiceAdaptationResult::Outcome;
    switch (result.outcome) {
        case Outcome::adaptedKept:
        case Outcome::standardKept:
            message_ = result.verdict.message() + ".";
            Log::info("voice training: " + result.verdict.counts());
            break;
        case Outcome::failed:
            message_ = "The training did not work: " + result.problem + ". Nothing was changed.";
            Log::error("voice training failed: " + result.problem);
            break;
        case Outcome::cancelled:
            message_ = "The training was cancelled. Nothing was changed.";
            Log::info("voice training cancelled");
            break;
    }
    recordings_.clear();
    show();
    // Comes last, when the stage and the window already show the result. A kept standard model
    // changes nothing, so it is not announced.
    if (result.outcome == Outcome::adaptedKept && onVoiceChanged) {
        onVoiceChanged(language_);
    }
}

void VoiceTrainingSession::show() {
    TrainingView view;
    view.message = message_;
    switch (stage_) {
        case Stage::closed:
            return;
        case Stage::reading:
        case Stage::recording:
            view.heading = sentenceHeading(recordings_.size(), sentences_.size());
            // Needs fewer recordings than sentences. stopRecording() keeps this true by moving on
            // to `adapting` at the last one.
            view.sentence = sentences_[recordings_.size()];
            view.canRecord = true;
            view.isRecording = stage_ == Stage::recording;
            view.canRedo = stage_ == Stage::reading && !recordings_.empty();
            break;
        case Stage::adapting:
            view.heading = "Adapting Murmel to your voice";
            view.progress = progress_;
            break;
        case Stage::over:
            view.heading = "Voice training";
            view.isOver = true;
            break;
    }
    window_.setView(view);
}

}  // namespace murmel
