#pragma once

#include <cstdint>
#include <optional>

namespace murmel {

// Keys typed into the recorder window, as Qt reports them on X11: a QKeyEvent's
// native scan code is the X keycode, which goes through the same key table as
// the global keyboard, so that the recorder and the shortcut monitor agree on
// every key.
class X11RecorderKeys {
public:
    // The virtual key code of a key event's native scan code; none for a key
    // that has no virtual key code.
    static std::optional<std::uint16_t> keyCode(std::uint32_t nativeScanCode);
};

}  // namespace murmel
