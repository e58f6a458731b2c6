#pragma once

#include <string>
#include <vector>

namespace murmel {

// The sounds Murmel plays, synthesised once at first use as 32-bit float
// mono samples at kSoundSampleRate: "Tink", a short bright ping, and "Pop",
// a short low pop.
inline constexpr int kSoundSampleRate = 48000;

// The samples of a sound, or none for an unknown name.
const std::vector<float>* soundSamples(const std::string& name);

}  // namespace murmel
