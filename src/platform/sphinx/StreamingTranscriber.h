#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sphinx/UtteranceSegmenter.h"

namespace murmel {

class SphinxDecoder;

// Turns one stream of audio into a transcript with a decoder. The stream is
// cut into utterances at pauses (and, in long speech, at quiet points), each
// utterance is finished while the audio goes on, and the transcript is the
// finished utterances' text followed by the current utterance's guess. So the
// end of the stream only has to finish its last, short utterance, and memory
// stays bounded however long the stream runs.
class StreamingTranscriber {
public:
    explicit StreamingTranscriber(SphinxDecoder& decoder, SegmentLimits limits = {});

    // Starts a new stream with an empty transcript.
    void begin();

    // Decodes 16-bit samples at the decoder's rate. True when the transcript
    // changed. With `mayCut` false the current utterance is not ended here
    // (the last samples of a stream: `finish` ends it once, instead of two
    // utterance ends in a row).
    bool feed(const std::int16_t* samples, std::size_t count, bool mayCut = true);

    // The whole transcript so far, words separated by single spaces.
    const std::string& transcript() const { return transcript_; }

    // Ends the stream: finishes the current utterance and returns the final
    // transcript.
    const std::string& finish();

    // Ends the stream without caring for its text.
    void abandon();

    // Utterances finished since `begin`.
    int finishedUtterances() const { return finishedUtterances_; }

private:
    void endUtterance();
    bool updateTranscript();

    SphinxDecoder& decoder_;
    UtteranceSegmenter segmenter_;
    std::size_t frameLength_;
    std::string finished_;
    std::string current_;
    std::string transcript_;
    int finishedUtterances_ = 0;
};

}  // namespace murmel
