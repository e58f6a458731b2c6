#include "voice/RecordingCheck.h"

#include <cmath>
#include <cstdlib>

namespace murmel {
namespace {

// Below this loudness (root mean square of the loudest tenth of a second) a
// recording holds no speech that can be heard: about -50 dBFS.
constexpr double kSilentLevel = 100.0;
// Samples at (or a hair below) full scale; more than this share of them and
// the loud parts were cut off.
constexpr int kFullScale = 32700;
constexpr double kClippedShare = 0.001;
// Even a quick reader needs about this long per word.
constexpr double kShortestSecondsPerWord = 0.15;

}  // namespace

std::string recordingProblem(std::span<const std::int16_t> samples, double sampleRate,
                             std::size_t wordCount) {
    const double seconds = sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0;
    if (seconds < kShortestSecondsPerWord * static_cast<double>(wordCount) || samples.empty()) {
        return "The recording is too short for the sentence: please read all of it.";
    }
    const auto window = static_cast<std::size_t>(std::max(1.0, sampleRate / 10));
    double loudest = 0;
    std::size_t clipped = 0;
    for (std::size_t start = 0; start < samples.size(); start += window) {
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = start; i < samples.size() && i < start + window; ++i, ++n) {
            const double value = samples[i];
            sum += value * value;
            if (std::abs(static_cast<int>(samples[i])) >= kFullScale) {
                ++clipped;
            }
        }
        loudest = std::max(loudest, std::sqrt(sum / static_cast<double>(n)));
    }
    if (loudest < kSilentLevel) {
        return "Nothing could be heard: check that the right microphone is on and not muted.";
    }
    if (static_cast<double>(clipped) > kClippedShare * static_cast<double>(samples.size())) {
        return "The recording is too loud and distorted: lower the microphone level or move "
               "back a little.";
    }
    return {};
}

}  // namespace murmel
