#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/RecorderWindow.h"

namespace murmel {

// A recorder window for tests: it remembers its texts and visibility, and the
// test types keys into it. Like the real window it rebuilds the modifier flags
// from the modifier keys it holds down, forgets them when it is shown, and
// reports keys only while it is shown.
class FakeRecorderWindow final : public RecorderWindow {
public:
    void setWindowTitle(const std::string& text) override { windowTitle_ = text; }
    void setTitleText(const std::string& text) override;
    void setDetailText(const std::string& text) override { detailText_ = text; }
    void show() override;
    void hide() override;
    bool isVisible() const override { return visible_; }

    // Test control.
    const std::string& windowTitle() const { return windowTitle_; }
    const std::string& titleText() const { return titleText_; }
    const std::string& detailText() const { return detailText_; }
    // Every title text set, oldest first.
    const std::vector<std::string>& titleHistory() const { return titleHistory_; }
    int showCount() const { return showCount_; }
    int hideCount() const { return hideCount_; }

    // A physical key goes down or up: a modifier key (the ModifierKey table or
    // caps lock) changes the held set and is reported as flagsChanged, any
    // other key as keyDown (again for every call: an auto-repeat) or keyUp with
    // the held flags. `characters`: what the key types without modifiers.
    // Returns false when the window is hidden and nothing was reported.
    bool keyDown(std::uint16_t keyCode, const std::string& characters = {});
    bool keyUp(std::uint16_t keyCode, const std::string& characters = {});
    // A raw report, bypassing the held-key bookkeeping (only while shown).
    bool send(RecorderKeyKind kind, const KeyEvent& event);
    // The user clicks the close button: the window goes and `onClose` is called.
    void closeByUser();

    std::uint64_t modifierFlags() const;

private:
    std::string windowTitle_;
    std::string titleText_;
    std::string detailText_;
    std::vector<std::string> titleHistory_;
    bool visible_ = false;
    int showCount_ = 0;
    int hideCount_ = 0;
    std::set<std::uint16_t> heldModifiers_;
};

}  // namespace murmel
