#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace murmel {

// A recording read from a RIFF/WAVE file of 16-bit integer samples.
struct WaveAudio {
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;  // interleaved when more than one channel
    std::string problem;                // why the bytes are no such file; empty when read

    static WaveAudio parse(const std::string& bytes);
    // The bytes of a RIFF/WAVE file holding these samples.
    std::string bytes() const;
};

}  // namespace murmel
