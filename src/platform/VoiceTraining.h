#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "voice/AdaptationVerdict.h"

namespace murmel {

// One read sentence: its recording (16-bit mono samples at
// kCaptureSampleRate) and its text.
struct VoiceRecording {
    std::vector<std::int16_t> samples;
    std::string text;
};

// How an adaptation ended.
struct VoiceAdaptationResult {
    enum class Outcome { adaptedKept, standardKept, failed, cancelled };
    Outcome outcome = Outcome::failed;
    AdaptationVerdict verdict;  // for adaptedKept and standardKept
    std::string problem;        // for failed
};

// A running adaptation of a speech model to a voice. It works in the
// background (never on the main thread) and reports on the main thread.
// Dropping it cancels what still runs.
class VoiceAdaptation {
public:
    virtual ~VoiceAdaptation() = default;
    // Stops the running step at once (its child processes too); `onFinished`
    // then reports `cancelled`.
    virtual void cancel() = 0;

    // As each step begins: its number (from 1) of `steps`, and what it does.
    std::function<void(int step, int steps, const std::string& what)> onProgress;
    // Once, at the end. When the adapted model helped it is already in place.
    std::function<void(const VoiceAdaptationResult& result)> onFinished;
};

// Adapting the recogniser of a language to the user's voice, and the voices
// kept so far. Main thread.
class VoiceTraining {
public:
    virtual ~VoiceTraining() = default;
    // The sentences a user reads to train `language`, in order; empty when
    // Murmel brings none for it.
    virtual std::vector<std::string> sentences(const std::string& language) const = 0;
    // Whether a voice is kept for `language` (it is layered over the
    // standard model when that loads).
    virtual bool hasVoice(const std::string& language) const = 0;
    // Forgets the voice of `language`; empty on success, else what went wrong.
    virtual std::string forgetVoice(const std::string& language) = 0;
    // Starts adapting the model of `language` to `recordings` (the split into
    // adapting and held-back sentences is its own). Set the callbacks of the
    // result before the run loop runs again.
    virtual std::unique_ptr<VoiceAdaptation> adapt(const std::string& language,
                                                   std::vector<VoiceRecording> recordings) = 0;
};

}  // namespace murmel
