/*
 * Runs one recording at a time as a small state machine fed by the window's callbacks. Key events
 * pass through handleKey, which either remembers a modifier as a candidate or ends the recording;
 * closing the window ends it too. Each of these endings goes through finish, which resets the
 * state, hides the window and hands over the result.
 */
#include "shortcut/ShortcutRecorder.h"

#include <string>
#include <utility>

#include "shortcut/ModifierKey.h"

namespace murmel {

ShortcutRecorder::ShortcutRecorder(RecorderWindow& window)
    : window_(window), self_(std::make_shared<ShortcutRecorder*>(this)) {
    // The window may outlive the recorder, so its callbacks hold only a weak token. Once the
    // destructor has dropped the shared one, locking fails and the raw pointer inside is never
    // touched.
    std::weak_ptr<ShortcutRecorder*> token = self_;
    window_.onKey = [token](RecorderKeyKind kind, const KeyEvent& event) {
        if (auto self = token.lock()) {
            (*self)->handleKey(kind, event);
        }
    };
    window_.onClose = [token] {
        if (auto self = token.lock()) {
            (*self)->windowWillClose();
        }
    };
}

ShortcutRecorder::~ShortcutRecorder() {
    self_.reset();
    window_.onKey = nullptr;
    window_.onClose = nullptr;
    if (recording_) {
        window_.hide();
    }
}

void ShortcutRecorder::record(Completion completion) {
    if (recording_) {
        return;
    }
    completion_ = std::move(completion);
    // With no candidate left over, a modifier already held when the recording starts doesn't end
    // it by being released.
    lastModifier_.reset();
    window_.setWindowTitle(std::string(kWindowTitle));
    window_.setTitleText(std::string(kPrompt));
    window_.setDetailText(std::string(kDetail));
    recording_ = true;
    window_.show();
    // Set only after show has returned, so keys delivered while the window is being shown are
    // ignored.
    monitoring_ = true;
}

void ShortcutRecorder::windowWillClose() {
    finish(std::nullopt);
}

void ShortcutRecorder::handleKey(RecorderKeyKind kind, const KeyEvent& event) {
    if (!monitoring_) {
        return;
    }
    switch (kind) {
        case RecorderKeyKind::flagsChanged:
            flagsChanged(event);
            break;
        case RecorderKeyKind::keyDown:
            keyDown(event);
            break;
        case RecorderKeyKind::keyUp:
            break;
    }
}

void ShortcutRecorder::flagsChanged(const KeyEvent& event) {
    const auto down = ModifierKey::isDown(event.keyCode, event.modifierFlags);
    if (!down) {
        return;  // caps lock or another key that is no modifier key here
    }
    if (*down) {
        lastModifier_ = event.keyCode;
        window_.setTitleText(ModifierKey::name(event.keyCode).value_or(""));
        return;
    }
    // Only the modifier pressed last counts. With Right Ctrl down, then Right Alt down, releasing
    // Ctrl does nothing, while releasing Alt records Right Alt.
    if (lastModifier_ != event.keyCode) {
        return;
    }
    // The same modifier went down and came up with nothing typed in between.
    finish(Trigger::modifier(event.keyCode));
}

void ShortcutRecorder::keyDown(const KeyEvent& event) {
    // A modifier held while another key is typed is part of a combo.
    lastModifier_.reset();
    // Escape cancels only when no combo modifier is held; otherwise it is treated like any other
    // key.
    if (event.keyCode == VirtualKey::escape &&
        (event.modifierFlags & ModifierFlag::comboMask) == 0) {
        finish(std::nullopt);
        return;
    }
    // A key without a virtual key code could never be registered as a hot key.
    auto combo =
        event.keyCode == RecorderWindow::kUnknownKeyCode ? std::nullopt : Trigger::combo(event);
    if (!combo) {
        window_.setTitleText(std::string(kHint));
        return;
    }
    finish(std::move(combo));
}

void ShortcutRecorder::finish(std::optional<Trigger> result) {
    monitoring_ = false;
    // Taken out of the member before the window is hidden, so a close callback that leads back
    // here finds no completion and can't call it a second time.
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (recording_) {
        window_.hide();
        recording_ = false;
    }
    // Called last, when the recorder is idle again, so the completion may itself start a new
    // recording.
    if (completion) {
        completion(std::move(result));
    }
}

}  // namespace murmel
