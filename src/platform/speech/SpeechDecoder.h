#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/SpeechRecognition.h"

namespace murmel {

// One speech engine's decoder as the streaming machinery drives it: loaded
// with its model by the engine, then used by one thread at a time.
class SpeechDecoder {
public:
    virtual ~SpeechDecoder() = default;

    // The sample rate the model expects (16-bit mono samples).
    virtual double sampleRate() const = 0;

    // One utterance: start, any number of `process`, end.
    virtual bool startUtterance() = 0;
    virtual void process(const std::int16_t* samples, std::size_t count) = 0;
    // Ends the utterance and returns its final words, with times in seconds
    // from the utterance's first sample; `hypothesis` then holds its text.
    virtual std::vector<RecognizedWord> endUtterance() = 0;
    virtual bool isInUtterance() const = 0;

    // Whether the engine's voice-activity detector currently hears speech.
    virtual bool inSpeech() const = 0;

    // The best word sequence so far (during an utterance: the current guess;
    // after its end: the final one), words separated by single spaces.
    virtual std::string hypothesis() const = 0;

    // Drops the current utterance, if any, without wanting its words.
    virtual void reset() = 0;

    // A recognition is over (between utterances): the decoder may keep what
    // it learned about the microphone for the next run.
    virtual void recognitionEnded() {}
};

}  // namespace murmel
