#pragma once

#include <string>

namespace murmel {

// Plays the short sounds Murmel ships ("Tink", "Pop") without waiting for
// them. Main thread.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts playing the named sound and returns at once; an unknown name
    // plays nothing.
    virtual void play(const std::string& name) = 0;
};

}  // namespace murmel
