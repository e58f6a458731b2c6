#include "platform/speech/UtteranceSegmenter.h"

#include <algorithm>
#include <cmath>

namespace murmel {

UtteranceSegmenter::UtteranceSegmenter(SegmentLimits limits) : limits_(limits) {}

bool UtteranceSegmenter::frame(bool inSpeech, double energyDb) {
    // The noise floor follows the quietest frames down at once and creeps up
    // slowly, so it settles on the background between words.
    if (noiseFloor_ < 0.0 || energyDb < noiseFloor_) {
        noiseFloor_ = energyDb;
    } else {
        noiseFloor_ += kFloorRisePerFrame;
    }
    if (inSpeech) {
        heardSpeech_ = true;
    }
    if (!heardSpeech_) {
        return false;
    }
    if (!inSpeech) {
        return true;
    }
    ++speechFrames_;
    const double seconds = speechFrames_ / kFramesPerSecond;
    if (seconds >= limits_.maximum) {
        return true;
    }
    if (seconds < limits_.quietSearchAfter) {
        quietRun_ = energyDb < noiseFloor_ + kQuietMarginAtStart ? quietRun_ + 1 : 0;
        return quietRun_ >= limits_.pause * kFramesPerSecond;
    }
    const double span = std::max(limits_.maximum - limits_.quietSearchAfter, 1e-9);
    const double progress = (seconds - limits_.quietSearchAfter) / span;
    const double margin = kQuietMarginAtStart + kQuietMarginGrowth * progress;
    quietRun_ = energyDb < noiseFloor_ + margin ? quietRun_ + 1 : 0;
    return quietRun_ >= std::min(limits_.pause, limits_.quietPause) * kFramesPerSecond;
}

bool UtteranceSegmenter::nearMaximum() const {
    return heardSpeech_ && lookBehindFrames() > 0 &&
           speechFrames_ + lookBehindFrames() >= limits_.maximum * kFramesPerSecond;
}

int UtteranceSegmenter::lookBehindFrames() const {
    // At most half the maximum: the frames replayed after a cut never bring
    // the next utterance near its own maximum.
    const double seconds = std::min(limits_.lookBehind, limits_.maximum / 2);
    return std::max(0, static_cast<int>(std::lround(seconds * kFramesPerSecond)));
}

void UtteranceSegmenter::restart() {
    heardSpeech_ = false;
    speechFrames_ = 0;
    quietRun_ = 0;
}

double UtteranceSegmenter::energyDb(const std::int16_t* samples, std::size_t count) {
    if (count == 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += double(samples[i]) * samples[i];
    }
    return 10.0 * std::log10(sum / count + 1.0);
}

}  // namespace murmel
