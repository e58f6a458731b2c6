#pragma once

#include <functional>

#include "platform/KeySynthesizer.h"

namespace murmel {

// A keyboard for unit tests: records paste keystrokes instead of posting them.
class FakeKeySynthesizer final : public KeySynthesizer {
public:
    bool canPostKeystrokes() const override { return canPost_; }
    void postPaste() override;
    HeldModifiers heldModifiers() const override { return held_; }
    bool isOwnWindowFocused() const override { return ownWindowFocused_; }

    // Test control.
    void setCanPostKeystrokes(bool canPost) { canPost_ = canPost; }
    void setHeldModifiers(HeldModifiers held) { held_ = held; }
    void setOwnWindowFocused(bool focused) { ownWindowFocused_ = focused; }
    int pasteCount() const { return pasteCount_; }
    // Called for every paste keystroke that is posted (as the application in
    // front would see it).
    std::function<void()> onPaste;

private:
    bool canPost_ = true;
    HeldModifiers held_;
    bool ownWindowFocused_ = false;
    int pasteCount_ = 0;
};

}  // namespace murmel
