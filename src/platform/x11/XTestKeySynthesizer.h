#pragma once

#include <memory>
#include <optional>

#include "platform/KeySynthesizer.h"
#include "platform/x11/X11OwnKeystrokes.h"

struct _XDisplay;

namespace murmel {

// Synthesised keystrokes through the XTest extension, on a connection of its
// own to the X server of $DISPLAY. Posting keystrokes counts as permitted when
// the server offers XTest. Every key is chosen by what it types in the
// keyboard's current layouts (X11KeyLookup), not by its position.
class XTestKeySynthesizer final : public KeySynthesizer {
public:
    // X keycode of the key in the position of the letter V (evdev keycodes):
    // the paste key when no layout of the keyboard has a `v`.
    static constexpr unsigned kVKeyCode = 55;

    // Every key posted is noted in `ownKeys` first (none: not noted), so that
    // a global keyboard sharing it can leave our own keys out.
    explicit XTestKeySynthesizer(std::shared_ptr<X11OwnKeystrokes> ownKeys = nullptr);
    ~XTestKeySynthesizer() override;
    XTestKeySynthesizer(const XTestKeySynthesizer&) = delete;
    XTestKeySynthesizer& operator=(const XTestKeySynthesizer&) = delete;

    bool canPostKeystrokes() const override { return hasXTest_; }
    void postPaste(PasteChord chord) override;
    HeldModifiers heldModifiers() const override;
    // Asks Qt: true while one of this process's Qt windows has the focus.
    bool isOwnWindowFocused() const override;
    // Not told on this backend yet: empty.
    std::string focusedApplication() const override { return {}; }

    // The keys of the paste keystroke in the current layouts: the key typing
    // `v` (kVKeyCode when no layout has one) and the Control key (none when
    // the keymap has no Control key).
    unsigned pasteKeycode() const;
    std::optional<unsigned> controlKeycode() const;

private:
    void post(unsigned keycode, bool press);

    struct DisplayCloser {
        void operator()(_XDisplay* display) const;
    };

    std::unique_ptr<_XDisplay, DisplayCloser> display_;
    bool hasXTest_ = false;
    std::shared_ptr<X11OwnKeystrokes> ownKeys_;
};

}  // namespace murmel
