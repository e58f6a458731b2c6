#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/KeySynthesizer.h"

namespace murmel {

// A keyboard for unit tests: records paste keystrokes instead of posting them.
class FakeKeySynthesizer final : public KeySynthesizer {
public:
    bool canPostKeystrokes() const override { return canPost_; }
    void postPaste(PasteChord chord) override;
    std::string focusedApplication() const override { return focusedApplication_; }
    HeldModifiers heldModifiers() const override { return held_; }
    bool isOwnWindowFocused() const override { return ownWindowFocused_; }

    // Test control.
    void setCanPostKeystrokes(bool canPost) { canPost_ = canPost; }
    void setHeldModifiers(HeldModifiers held) { held_ = held; }
    void setOwnWindowFocused(bool focused) { ownWindowFocused_ = focused; }
    void setFocusedApplication(std::string application) {
        focusedApplication_ = std::move(application);
    }
    int pasteCount() const { return static_cast<int>(chords_.size()); }
    // The chords of the paste keystrokes posted, in order.
    const std::vector<PasteChord>& chords() const { return chords_; }
    // The chord of the latest paste keystroke posted.
    PasteChord lastChord() const { return chords_.empty() ? PasteChord::controlV : chords_.back(); }
    // Called for every paste keystroke that is posted (as the application in
    // front would see it).
    std::function<void()> onPaste;

private:
    bool canPost_ = true;
    HeldModifiers held_;
    bool ownWindowFocused_ = false;
    std::string focusedApplication_;
    std::vector<PasteChord> chords_;
};

}  // namespace murmel
