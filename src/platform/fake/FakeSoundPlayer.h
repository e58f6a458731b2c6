#pragma once

#include <string>
#include <vector>

#include "platform/SoundPlayer.h"

namespace murmel {

// Records the sounds it is asked to play.
class FakeSoundPlayer final : public SoundPlayer {
public:
    void play(const std::string& name) override { played_.push_back(name); }

    // Test control.
    const std::vector<std::string>& played() const { return played_; }
    void clear() { played_.clear(); }

private:
    std::vector<std::string> played_;
};

}  // namespace murmel
