#include "platform/x11/XTestKeySynthesizer.h"

// Qt before Xlib: Xlib's macros (Bool, Status, …) break Qt's headers.
#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace murmel {
namespace {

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

XTestKeySynthesizer::XTestKeySynthesizer() : display_(XOpenDisplay(nullptr)) {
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

void XTestKeySynthesizer::postPaste() {
    if (!hasXTest_) {
        return;
    }
    Display* display = display_.get();
    // A Control key the user still holds already makes it Ctrl+V; pressing and
    // releasing ours would take it away from under the user's finger.
    KeyCode control = 0;
    if (!heldModifiers().control) {
        control = XKeysymToKeycode(display, XK_Control_L);
        if (control == 0) {
            control = XKeysymToKeycode(display, XK_Control_R);
        }
        if (control == 0) {
            return;  // no Control key on this keyboard map: no paste keystroke
        }
        XTestFakeKeyEvent(display, control, True, CurrentTime);
    }
    XTestFakeKeyEvent(display, kVKeyCode, True, CurrentTime);
    XTestFakeKeyEvent(display, kVKeyCode, False, CurrentTime);
    if (control != 0) {
        XTestFakeKeyEvent(display, control, False, CurrentTime);
    }
    XFlush(display);
}

HeldModifiers XTestKeySynthesizer::heldModifiers() const {
    HeldModifiers held;
    if (!display_) {
        return held;
    }
    Display* display = display_.get();
    char keys[32] = {};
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
