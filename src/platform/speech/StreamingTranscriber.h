#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/SpeechRecognition.h"
#include "platform/speech/UtteranceSegmenter.h"

namespace murmel {

class SpeechDecoder;

// Turns one stream of audio into a transcript with a decoder. The stream is
// cut into utterances at pauses (and, in long speech, at quiet points), each
// utterance is finished while the audio goes on, and the transcript is the
// finished utterances' text followed by the current utterance's guess. So the
// end of the stream only has to finish its last, short utterance, and memory
// stays bounded however long the stream runs.
//
// Near an utterance's maximum length the decoder falls behind by up to the
// segmenter's look-behind: those frames wait, and the cut goes to the
// quietest of them, so that a word is not split between two utterances.
//
// The text depends on the audio only, not on how it is split into `feed`
// calls: the decoder and the segmenter always get whole 10 ms frames counted
// from the start of the stream, and a piece of a frame waits for the rest.
//
// Each finished utterance that holds words is also kept as a piece: its text,
// its words with their times in the stream, and the pause before it.
class StreamingTranscriber {
public:
    explicit StreamingTranscriber(SpeechDecoder& decoder, SegmentLimits limits = {});

    // Starts a new stream with an empty transcript.
    void begin();

    // Decodes 16-bit samples at the decoder's rate, in pieces of any size.
    // True when the transcript changed.
    bool feed(const std::int16_t* samples, std::size_t count);

    // The whole transcript so far, words separated by single spaces.
    const std::string& transcript() const { return transcript_; }

    // Ends the stream: decodes the last piece of a frame, finishes the
    // current utterance and returns the final transcript.
    const std::string& finish();

    // Ends the stream without caring for its text.
    void abandon();

    // Utterances finished since `begin`.
    int finishedUtterances() const { return finishedUtterances_; }

    // The finished utterances that held words, in order, with word times in
    // seconds from the start of the stream.
    const std::vector<RecognizedPiece>& pieces() const { return pieces_; }

private:
    bool frame(const std::int16_t* samples);
    void decode(const std::int16_t* samples, std::size_t frames);
    void hold(const std::int16_t* samples, double energyDb);
    bool cutAtQuietestHeldFrame();
    void releaseHeldFrames();
    void endUtterance();
    bool updateTranscript();

    SpeechDecoder& decoder_;
    UtteranceSegmenter segmenter_;
    std::size_t frameLength_;
    // The start of a frame whose rest has not arrived yet.
    std::vector<std::int16_t> partialFrame_;
    std::size_t partialLength_ = 0;
    // Frames held back near the maximum (whole frames, in order), their
    // energies, and a second buffer for replaying those after the cut.
    bool holding_ = false;
    std::size_t heldCount_ = 0;
    std::vector<std::int16_t> held_;
    std::vector<double> heldEnergy_;
    std::vector<std::int16_t> replay_;
    std::string finished_;
    std::string current_;
    std::string transcript_;
    int finishedUtterances_ = 0;
    // Whole frames the decoder has had since `begin`, and the first frame of
    // its current utterance.
    std::size_t decodedFrames_ = 0;
    std::size_t utteranceStart_ = 0;
    // Where the last word of the pieces so far ended, in seconds.
    double lastWordEnd_ = 0;
    std::vector<RecognizedPiece> pieces_;
};

}  // namespace murmel
