/*
 * Fakes the paste keystroke over its own X display and reads from the server which modifiers are
 * down. postPaste() first asks heldModifiers() about Control, then picks the keycodes and sends
 * each event through post(), which notes it before faking it. Without a display or the XTest
 * extension hasXTest_ stays false, and postPaste() returns before touching the display.
 */
#include "platform/x11/XTestKeySynthesizer.h"

// Qt before Xlib: Xlib's macros (Bool, Status, …) break Qt's headers.
#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <utility>

#include "platform/x11/X11KeyLookup.h"

namespace murmel {
namespace {

// The keymap holds one bit per keycode, lowest bit first: code 55 is bit 7 of byte 6.
bool isKeyDown(const char (&keys)[32], KeyCode code) {
    return (keys[code / 8] & (1 << (code % 8))) != 0;
}

// Sorts a modifier key that is down into its kind.
void addHeld(Display* display, int modifierRow, KeyCode code, HeldModifiers& held) {
    if (modifierRow == ShiftMapIndex) {
        held.shift = true;
        return;
    }
    if (modifierRow == ControlMapIndex) {
        held.control = true;
        return;
    }
    // Alt and Super have no fixed row among the remaining modifiers, so the key's unshifted symbol
    // in the first layout decides.
    switch (XkbKeycodeToKeysym(display, code, 0, 0)) {
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R:
            held.alt = true;
            break;
        case XK_Super_L:
        case XK_Super_R:
            held.super = true;
            break;
        default:
            held.other = true;
            break;
    }
}

}  // namespace

void XTestKeySynthesizer::DisplayCloser::operator()(_XDisplay* display) const {
    XCloseDisplay(display);
}

XTestKeySynthesizer::XTestKeySynthesizer(std::shared_ptr<X11OwnKeystrokes> ownKeys)
    : display_(XOpenDisplay(nullptr)), ownKeys_(std::move(ownKeys)) {
    if (!display_) {
        return;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    hasXTest_ = XTestQueryExtension(display_.get(), &eventBase, &errorBase, &major, &minor) != 0;
}

XTestKeySynthesizer::~XTestKeySynthesizer() = default;

unsigned XTestKeySynthesizer::pasteKeycode() const {
    return X11KeyLookup::keycodeTyping(display_.get(), XK_v).value_or(kVKeyCode);
}

std::optional<unsigned> XTestKeySynthesizer::controlKeycode() const {
    if (auto left = X11KeyLookup::keycodeTyping(display_.get(), XK_Control_L)) {
        return left;
    }
    return X11KeyLookup::keycodeTyping(display_.get(), XK_Control_R);
}

void XTestKeySynthesizer::post(unsigned keycode, bool press) {
    if (ownKeys_) {
        ownKeys_->posted(keycode, press);
    }
    XTestFakeKeyEvent(display_.get(), keycode, press ? True : False, CurrentTime);
}

void XTestKeySynthesizer::postPaste(PasteChord /*chord*/) {
    if (!hasXTest_) {
        return;
    }
    // A Control key the user still holds already makes it Ctrl+V; pressing and
    // releasing ours would take it away from under the user's finger.
    std::optional<unsigned> control;
    if (!heldModifiers().control) {
        control = controlKeycode();
        if (!control) {
            return;  // no Control key on this keyboard map: no paste keystroke
        }
    }
    // Both keycodes are settled before the first press, so a missing Control key cannot leave a
    // keystroke half posted.
    const unsigned v = pasteKeycode();
    if (control) {
        post(*control, true);
    }
    // V goes down and up while Control is down; in another order the focused window could receive
    // a plain v.
    post(v, true);
    post(v, false);
    if (control) {
        post(*control, false);
    }
    // Xlib buffers requests; without the flush the keystroke could wait until some later call on
    // this display.
    XFlush(display_.get());
}

HeldModifiers XTestKeySynthesizer::heldModifiers() const {
    HeldModifiers held;
    if (!display_) {
        return held;
    }
    Display* display = display_.get();
    char keys[32] = {};
    // One bit per key, as the server sees them now, whichever window has the focus.
    XQueryKeymap(display, keys);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) {
        return held;
    }
    for (int row = 0; row < 8; ++row) {
        if (row == LockMapIndex) {
            continue;  // caps lock counts by its lock, not by its key
        }
        for (int column = 0; column < map->max_keypermod; ++column) {
            // The map is one flat array of eight rows: with 4 keys per modifier, row 2, column 1
            // is entry 9. Unused entries are 0.
            KeyCode code = map->modifiermap[row * map->max_keypermod + column];
            if (code != 0 && isKeyDown(keys, code)) {
                addHeld(display, row, code, held);
            }
        }
    }
    XFreeModifiermap(map);
    return held;
}

bool XTestKeySynthesizer::isOwnWindowFocused() const {
    return QGuiApplication::focusWindow() != nullptr;
}

}  // namespace murmel
