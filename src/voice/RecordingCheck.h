#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace murmel {

// Why a recording of a read sentence cannot train the model: it is silent,
// clipped, or far too short for the words it should hold. Empty when it can.
std::string recordingProblem(std::span<const std::int16_t> samples, double sampleRate,
                             std::size_t wordCount);

}  // namespace murmel
