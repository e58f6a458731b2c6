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
    // Seconds of speech after which the utterance ends wherever it stands.
    double maximum = 8.0;
    // Seconds of quiet that count as a pause between words.
    double quietPause = 0.15;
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
