#include "platform/x11/XTestKeySynthesizer.h"

// Qt before Xlib: Xlib's macros (Bool, Status, …) break Qt's headers.
#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cctype>
#include <utility>

#include "platform/x11/X11ErrorTrap.h"
#include "platform/x11/X11KeyLookup.h"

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

std::optional<unsigned> XTestKeySynthesizer::shiftKeycode() const {
    if (auto left = X11KeyLookup::keycodeTyping(display_.get(), XK_Shift_L)) {
        return left;
    }
    return X11KeyLookup::keycodeTyping(display_.get(), XK_Shift_R);
}

void XTestKeySynthesizer::post(unsigned keycode, bool press) {
    if (ownKeys_) {
        ownKeys_->posted(keycode, press);
    }
    XTestFakeKeyEvent(display_.get(), keycode, press ? True : False, CurrentTime);
}

bool XTestKeySynthesizer::pastesWithShiftInsert(const std::string& applicationClass) {
    std::string name = applicationClass;
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name == "xterm" || name == "urxvt" || name == "rxvt";
}

void XTestKeySynthesizer::postPaste(PasteChord chord) {
    if (!hasXTest_) {
        return;
    }
    if (chord == PasteChord::controlShiftV && pastesWithShiftInsert(focusedApplication())) {
        postShiftInsert();
        return;
    }
    // A modifier the user still holds is already part of the chord; pressing
    // and releasing ours would take it away from under the user's finger.
    const HeldModifiers held = heldModifiers();
    std::optional<unsigned> control;
    if (!held.control) {
        control = controlKeycode();
        if (!control) {
            return;  // no Control key on this keyboard map: no paste keystroke
        }
    }
    std::optional<unsigned> shift;
    if (chord == PasteChord::controlShiftV && !held.shift) {
        shift = shiftKeycode();
        if (!shift) {
            return;  // Ctrl+V alone would type a control character
        }
    }
    const unsigned v = pasteKeycode();
    if (control) {
        post(*control, true);
    }
    if (shift) {
        post(*shift, true);
    }
    post(v, true);
    post(v, false);
    if (shift) {
        post(*shift, false);
    }
    if (control) {
        post(*control, false);
    }
    XFlush(display_.get());
}

void XTestKeySynthesizer::postShiftInsert() {
    const HeldModifiers held = heldModifiers();
    if (held.control) {
        return;  // Ctrl+Shift+Insert is no paste; the inserter waits for the keys anyway
    }
    const auto insert = X11KeyLookup::keycodeTyping(display_.get(), XK_Insert);
    std::optional<unsigned> shift;
    if (!held.shift) {
        shift = shiftKeycode();
    }
    if (!insert || (!held.shift && !shift)) {
        return;  // no such keys on this keyboard map
    }
    if (shift) {
        post(*shift, true);
    }
    post(*insert, true);
    post(*insert, false);
    if (shift) {
        post(*shift, false);
    }
    XFlush(display_.get());
}

std::string XTestKeySynthesizer::focusedApplication() const {
    if (!display_) {
        return {};
    }
    Display* display = display_.get();
    const Window root = DefaultRootWindow(display);
    // The focused window may be gone by the time it is asked about.
    ErrorTrap trap(display);
    Window window = None;
    int revertTo = 0;
    XGetInputFocus(display, &window, &revertTo);
    if (window == None || window == PointerRoot || window == root) {
        // Focus follows the pointer: the window manager names the active one.
        window = None;
        const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, root, active, 0, 1, False, XA_WINDOW, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr) {
            if (type == XA_WINDOW && format == 32 && count == 1) {
                window = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
            }
        }
        if (data != nullptr) {
            XFree(data);
        }
    }
    // The focus may sit on a child of the application's top-level window
    // (xterm's text area): go up to the first window that has a class.
    while (window != None && window != root) {
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint) != 0) {
            std::string name = hint.res_class != nullptr ? hint.res_class : "";
            XFree(hint.res_name);
            XFree(hint.res_class);
            return name;
        }
        Window parentRoot = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &parentRoot, &parent, &children, &count) == 0) {
            break;
        }
        if (children != nullptr) {
            XFree(children);
        }
        window = parent;
    }
    return {};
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
