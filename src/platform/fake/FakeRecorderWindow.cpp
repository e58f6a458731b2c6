/*
 * Turns simulated key presses into the events a recorder window reports. keyDown and keyUp update
 * the held modifiers, compute the flags from them and pass the event to send, which calls onKey.
 * While the window is hidden, keys neither reach the handler nor change the held set.
 */
#include "platform/fake/FakeRecorderWindow.h"

#include "platform/GlobalKeyboard.h"

namespace murmel {

void FakeRecorderWindow::setTitleText(const std::string& text) {
    titleText_ = text;
    titleHistory_.push_back(text);
}

void FakeRecorderWindow::show() {
    ++showCount_;
    visible_ = true;
    heldModifiers_.clear();
}

void FakeRecorderWindow::hide() {
    ++hideCount_;
    visible_ = false;
}

std::uint64_t FakeRecorderWindow::modifierFlags() const {
    std::uint64_t flags = 0;
    for (std::uint16_t key : heldModifiers_) {
        flags |= heldModifierFlags(key);
    }
    return flags;
}

bool FakeRecorderWindow::keyDown(std::uint16_t keyCode, const std::string& characters) {
    if (!visible_) {
        return false;
    }
    if (isModifierKey(keyCode)) {
        // Inserted before the flags are computed, so the event includes the key just pressed;
        // keyUp erases first, so its event leaves the key out.
        heldModifiers_.insert(keyCode);
        return send(RecorderKeyKind::flagsChanged, {keyCode, modifierFlags(), {}});
    }
    return send(RecorderKeyKind::keyDown, {keyCode, modifierFlags(), characters});
}

bool FakeRecorderWindow::keyUp(std::uint16_t keyCode, const std::string& characters) {
    if (!visible_) {
        return false;
    }
    if (isModifierKey(keyCode)) {
        heldModifiers_.erase(keyCode);
        return send(RecorderKeyKind::flagsChanged, {keyCode, modifierFlags(), {}});
    }
    return send(RecorderKeyKind::keyUp, {keyCode, modifierFlags(), characters});
}

bool FakeRecorderWindow::send(RecorderKeyKind kind, const KeyEvent& event) {
    if (!visible_) {
        return false;
    }
    // A copy: the handler may replace the window's callbacks.
    if (auto handler = onKey) {
        handler(kind, event);
    }
    return true;
}

// Already hidden when onClose runs, and hideCount_ stays unchanged because hide is not called.
void FakeRecorderWindow::closeByUser() {
    visible_ = false;
    if (auto handler = onClose) {
        handler();
    }
}

}  // namespace murmel
