#include "platform/x11/X11KeyLookup.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <memory>

namespace murmel {
namespace {

struct KeymapFree {
    void operator()(XkbDescPtr keymap) const { XkbFreeKeyboard(keymap, 0, True); }
};

}  // namespace

std::optional<unsigned> X11KeyLookup::keycodeTyping(Display* display, unsigned long keysym) {
    if (display == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<XkbDescRec, KeymapFree> keymap(
        XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
    if (!keymap || keymap->map == nullptr) {
        return std::nullopt;
    }
    XkbStateRec state{};
    const unsigned activeGroup =
        XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    const unsigned first = keymap->min_key_code;
    const unsigned last = keymap->max_key_code;

    // What each key types now: the keymap's own rule maps the active group
    // onto keys that have fewer groups.
    for (unsigned keycode = first; keycode <= last; ++keycode) {
        unsigned modifiersUsed = 0;
        KeySym typed = NoSymbol;
        if (XkbTranslateKeyCode(keymap.get(), static_cast<KeyCode>(keycode),
                                XkbBuildCoreState(0, activeGroup), &modifiersUsed, &typed) &&
            typed == keysym) {
            return keycode;
        }
    }
    // A key that types it in another layout: applications match shortcuts
    // across the layouts of the keyboard when the active one lacks the letter.
    for (int group = 0; group < XkbNumKbdGroups; ++group) {
        for (unsigned keycode = first; keycode <= last; ++keycode) {
            if (group < XkbKeyNumGroups(keymap.get(), keycode) &&
                XkbKeySymEntry(keymap.get(), keycode, 0, group) == keysym) {
                return keycode;
            }
        }
    }
    return std::nullopt;
}

}  // namespace murmel
