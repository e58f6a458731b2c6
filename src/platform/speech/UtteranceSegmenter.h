#pragma once

#include <cstddef>
#include <cstdint>

namespace murmel {

// How long one utterance may grow. The decoder's end-of-utterance work grows
// faster than the utterance, so long speech is cut into pieces.
struct SegmentLimits {
    // Seconds of quiet that end an utterance at any length: a pause between
    // sentences or phrases, shorter than the detector's own end of speech.
    double pause = 0.2;
    // Seconds of speech after which a short quiet stretch ends the utterance.
    double quietSearchAfter = 4.0;
    // Seconds of speech after which the utterance ends wherever it stands
    // (with a look-behind: at the quietest point of its last frames). Long
    // enough that speech without pauses keeps its context; short enough that
    // memory (about 0.4 MB per second) and the end of the utterance stay
    // small.
    double maximum = 20.0;
    // Seconds of quiet that count as a pause between words.
    double quietPause = 0.15;
    // Seconds of audio held back from the decoder before the maximum: once
    // the utterance is that close to it, the transcriber gathers this much
    // more audio and cuts at its quietest point, which in speech without
    // pauses falls between words rather than in one. 0: cut at the maximum.
    double lookBehind = 0.5;
};

// Decides, one 10 ms frame at a time, where an utterance ends: at the first
// pause (the voice-activity detector's, or a quiet stretch of `pause`), or,
// once the utterance is long, at a shorter quiet stretch between words. The longer the utterance
// grows past `quietSearchAfter`, the less quiet that stretch has to be, so the cut falls on the
// quietest point the speaker leaves before `maximum`.
class UtteranceSegmenter {
public:
    static constexpr double kFramesPerSecond = 100.0;

    explicit UtteranceSegmenter(SegmentLimits limits = {});

    // One frame: whether the detector hears speech and the frame's energy in
    // decibels. True when the utterance should end after this frame.
    bool frame(bool inSpeech, double energyDb);

    // A new utterance begins (the noise floor is kept).
    void restart();

    // Whether the current utterance has contained speech.
    bool heardSpeech() const { return heardSpeech_; }

    // Whether the utterance is within `lookBehind` of its maximum, so that
    // the next frames are held back and it is cut at their quietest point.
    bool nearMaximum() const;

    // Frames of `lookBehind`.
    int lookBehindFrames() const;

    // Decibels of a frame of 16-bit samples (silence is 0 dB).
    static double energyDb(const std::int16_t* samples, std::size_t count);

private:
    static constexpr double kFloorRisePerFrame = 0.02;
    static constexpr double kQuietMarginAtStart = 10.0;
    static constexpr double kQuietMarginGrowth = 20.0;

    SegmentLimits limits_;
    double noiseFloor_ = -1.0;  // below 0: not measured yet
    bool heardSpeech_ = false;
    long speechFrames_ = 0;
    int quietRun_ = 0;
};

}  // namespace murmel
