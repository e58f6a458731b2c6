#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/KeySynthesizer.h"

namespace murmel {

// A keyboard for unit tests: records paste keystrokes instead of posting them.
class FakeKeySynthesizer final : public KeySynthesizer {
public:
    bool canPostKeystrokes() const override { return canPost_; }
    void postPaste(PasteChord chord) override;
    HeldModifiers heldModifiers() const override { return held_; }
    bool isOwnWindowFocused() const override { return ownWindowFocused_; }
    std::string focusedApplication() const override { return focusedApplication_; }

    // Test control.
    void setCanPostKeystrokes(bool canPost) { canPost_ = canPost; }
    void setHeldModifiers(HeldModifiers held) { held_ = held; }
    void setOwnWindowFocused(bool focused) { ownWindowFocused_ = focused; }
    void setFocusedApplication(std::string name) { focusedApplication_ = std::move(name); }
    int pasteCount() const { return pasteCount_; }
    // The chord of the latest paste keystroke posted.
    PasteChord lastChord() const { return lastChord_; }
    // Called for every paste keystroke that is posted (as the application in
    // front would see it).
    std::function<void()> onPaste;

private:
    bool canPost_ = true;
    HeldModifiers held_;
    bool ownWindowFocused_ = false;
    int pasteCount_ = 0;
    std::string focusedApplication_;
    PasteChord lastChord_ = PasteChord::controlV;
};

}  // namespace murmel
