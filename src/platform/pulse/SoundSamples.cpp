/*
 * Computes the named sounds as mono float samples and keeps them for the rest of the program. Each
 * generator fills a vector from decaying sines, fades its edges and then scales it to a fixed
 * peak. soundSamples builds them all on its first call and afterwards only looks them up.
 */
#include "platform/pulse/SoundSamples.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace murmel {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kRate = static_cast<float>(kSoundSampleRate);

// Short linear fades at both ends keep the edges free of clicks.
void fade(std::vector<float>& samples, float attackSeconds, float releaseSeconds) {
    auto attack = static_cast<std::size_t>(attackSeconds * kRate);
    auto release = static_cast<std::size_t>(releaseSeconds * kRate);
    // With an attack of 4 samples the factors are 0, 0.25, 0.5 and 0.75; the fifth sample is left
    // as it is.
    for (std::size_t i = 0; i < attack && i < samples.size(); ++i) {
        samples[i] *= static_cast<float>(i) / static_cast<float>(attack);
    }
    // The same ramp counted from the end, so the last sample becomes 0.
    for (std::size_t i = 0; i < release && i < samples.size(); ++i) {
        samples[samples.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(release);
    }
}

void normalize(std::vector<float>& samples, float peak) {
    float loudest = 0.0f;
    for (float sample : samples) {
        loudest = std::max(loudest, std::fabs(sample));
    }
    // Silence has no peak to scale by and would divide by zero. Otherwise a loudest value of 1.25
    // with a peak of 0.5 scales every sample by 0.4.
    if (loudest > 0.0f) {
        for (float& sample : samples) {
            sample *= peak / loudest;
        }
    }
}

// A small struck bell: three inharmonic partials, the higher ones dying
// faster.
std::vector<float> tink() {
    struct Partial {
        float frequency;
        float amplitude;
        float decay;  // seconds to fall to 1/e
    };
    constexpr Partial partials[] = {
        {2350.0f, 1.0f, 0.045f},
        {2350.0f * 2.76f, 0.35f, 0.020f},
        {2350.0f * 5.40f, 0.12f, 0.010f},
    };
    std::vector<float> samples(static_cast<std::size_t>(0.20f * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float value = 0.0f;
        for (const auto& partial : partials) {
            // After 0.045 s the lowest partial is down to about 0.37 of its start, the highest to
            // about 0.01.
            value += partial.amplitude * std::exp(-t / partial.decay) *
                     std::sin(2.0f * kPi * partial.frequency * t);
        }
        samples[i] = value;
    }
    fade(samples, 0.001f, 0.010f);
    normalize(samples, 0.5f);
    return samples;
}

// A soft low thump: a sine whose pitch drops quickly, with a fast decay.
std::vector<float> pop() {
    std::vector<float> samples(static_cast<std::size_t>(0.10f * kRate));
    float phase = 0.0f;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // Falls from 600 Hz at the start to about 316 Hz after 0.012 s, and on towards 150 Hz.
        float frequency = 150.0f + 450.0f * std::exp(-t / 0.012f);
        // The phase is summed step by step because the frequency changes; computing it from t
        // alone would bend the pitch wrongly.
        phase += 2.0f * kPi * frequency / kRate;
        samples[i] = std::exp(-t / 0.022f) * std::sin(phase);
    }
    fade(samples, 0.002f, 0.010f);
    normalize(samples, 0.6f);
    return samples;
}

}  // namespace

const std::vector<float>* soundSamples(const std::string& name) {
    // Never changed once built, so the pointers handed out stay valid.
    static const std::map<std::string, std::vector<float>> sounds = {
        {"Tink", tink()},
        {"Pop", pop()},
    };
    auto found = sounds.find(name);
    return found == sounds.end() ? nullptr : &found->second;
}

}  // namespace murmel
