#pragma once

#include <memory>

#include "platform/KeySynthesizer.h"

struct _XDisplay;

namespace murmel {

// Synthesised keystrokes through the XTest extension, on a connection of its
// own to the X server of $DISPLAY. Posting keystrokes counts as permitted when
// the server offers XTest.
class XTestKeySynthesizer final : public KeySynthesizer {
public:
    // X keycode of the key in the position of the letter V (evdev keycodes).
    static constexpr unsigned kVKeyCode = 55;

    XTestKeySynthesizer();
    ~XTestKeySynthesizer() override;
    XTestKeySynthesizer(const XTestKeySynthesizer&) = delete;
    XTestKeySynthesizer& operator=(const XTestKeySynthesizer&) = delete;

    bool canPostKeystrokes() const override { return hasXTest_; }
    void postPaste() override;
    HeldModifiers heldModifiers() const override;
    // Asks Qt: true while one of this process's Qt windows has the focus.
    bool isOwnWindowFocused() const override;

private:
    struct DisplayCloser {
        void operator()(_XDisplay* display) const;
    };

    std::unique_ptr<_XDisplay, DisplayCloser> display_;
    bool hasXTest_ = false;
};

}  // namespace murmel
