/*
 * Listens to the keyboard over an X connection of its own, in two ways: raw XInput2 events feed
 * the monitoring handlers, and a key grab on the root window feeds the hot key's callbacks. The
 * socket notifier, the look at Xlib's queue before the event loop sleeps and the queued drain all
 * end in drain, which hands each event to dispatch. Raw events that X11OwnKeystrokes recognises as
 * posted by this process are dropped before the handlers. Requests that wait for the server can
 * pull events into Xlib's queue unnoticed, so starting to monitor, grabbing and ungrabbing each
 * schedule a drain.
 */
#include "platform/x11/X11GlobalKeyboard.h"

// Qt before Xlib: Xlib's macros (None, KeyPress, Bool, …) clash with Qt names.
#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "platform/x11/X11ErrorTrap.h"
#include "platform/x11/X11KeyTable.h"

namespace murmel {
namespace {

// Key code reported for a key that has no virtual key code (Print, Pause, …):
// it is still another key typed while a shortcut is held.
constexpr std::uint16_t kUnknownKeyCode = 0xFFFF;

// Hot-key modifier bits (Trigger::carbonModifiers).
constexpr std::uint32_t kCarbonCommand = 0x100;
constexpr std::uint32_t kCarbonShift = 0x200;
constexpr std::uint32_t kCarbonOption = 0x800;
constexpr std::uint32_t kCarbonControl = 0x1000;

}  // namespace

// Everything that lives as long as the display: the event plumbing, the monitoring state and at
// most one hot key. Its methods other than checkQueue and the destructor expect an open display
// where they use one; the public methods check that before calling in.
struct X11GlobalKeyboard::Connection {
    struct HotKey {
        unsigned xKeycode = 0;
        unsigned modifiers = 0;  // X modifier mask without the lock bits
        unsigned lockMask = 0;   // lock bits whose every combination is grabbed too
        std::function<void()> onPressed;
        std::function<void()> onReleased;
        bool active = false;  // pressed and not yet released
    };

    // X modifier masks of the keyboard's current modifier mapping.
    struct ModifierMasks {
        // These values stand when the mapping names no key for a modifier. Scroll Lock has no
        // customary bit, so 0 leaves it out of the grabs.
        unsigned super = Mod4Mask;
        unsigned alt = Mod1Mask;
        unsigned numLock = Mod2Mask;
        unsigned scrollLock = 0;
    };

    Display* display = nullptr;
    Window root = 0;
    // While this is -1 no generic event matches it, so dispatch ignores raw keys.
    int xiOpcode = -1;
    QObject context;  // queued drains die with the connection
    std::unique_ptr<QSocketNotifier> notifier;
    QMetaObject::Connection aboutToBlock;
    bool drainScheduled = false;

    KeyHandler onModifiersChanged;
    KeyHandler onKeyDown;
    // Kept per physical key, so that releasing one of two held keys with the same flag leaves the
    // flag set.
    std::array<bool, 256> modifierDown{};  // by X keycode
    bool monitoring = false;
    std::optional<HotKey> hotKey;

    std::shared_ptr<X11OwnKeystrokes> ownKeys;
    // The XTest keyboards of the server: the only sources of our own keys.
    // Empty when none is known; any source may then be ours.
    std::vector<int> xtestKeyboards;

    Connection(const std::string& displayName, std::shared_ptr<X11OwnKeystrokes> own)
        : ownKeys(std::move(own)) {
        display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
        // A failed open leaves no notifier and a null display, which isConnected reports.
        if (display == nullptr) {
            return;
        }
        root = DefaultRootWindow(display);
        Bool supported = False;
        // Asks that a held key repeat as presses only, without releases in between, so that a
        // release means the key went up. hotKeyEvent relies on this to call onReleased at the
        // right time.
        XkbSetDetectableAutoRepeat(display, True, &supported);
        notifier =
            std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &context,
                         [this] { drain(); });
        // Replies read by our own requests can leave events in Xlib's queue
        // without the socket becoming readable again: look before sleeping.
        if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
            aboutToBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                            &context, [this] { checkQueue(); });
        }
    }

    ~Connection() {
        // Both event sources go first, so that nothing reads the display while it is being closed.
        // The drain that ungrab still queues is dropped together with context.
        QObject::disconnect(aboutToBlock);
        notifier.reset();
        if (display != nullptr) {
            ungrab();
            XCloseDisplay(display);
        }
    }

    void checkQueue() {
        if (display == nullptr) {
            return;
        }
        // Only Xlib's own queue, read without a call to the server: this
        // runs every time the event loop is about to sleep, and every request
        // made here is flushed where it is made.
        if (XQLength(display) > 0) {
            scheduleDrain();
        }
    }

    void scheduleDrain() {
        if (drainScheduled) {
            return;
        }
        drainScheduled = true;
        QMetaObject::invokeMethod(
            &context,
            [this] {
                // Cleared before draining, so that a handler which grabs or ungrabs during the
                // drain can queue another one.
                drainScheduled = false;
                drain();
            },
            Qt::QueuedConnection);
    }

    void drain() {
        // XPending also flushes requests and reads what has arrived on the socket. Handlers run
        // inside this loop and may change the hot key, but must not destroy the keyboard: the
        // display is used again after each one.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            dispatch(event);
        }
    }

    void dispatch(XEvent& event) {
        switch (event.type) {
            case GenericEvent:
                if (event.xcookie.extension == xiOpcode && XGetEventData(display, &event.xcookie)) {
                    const int type = event.xcookie.evtype;
                    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                    const unsigned keycode = static_cast<unsigned>(raw->detail);
                    const int source = raw->sourceid;
                    // raw points into this data, so the key code and source were copied out before
                    // it is freed.
                    XFreeEventData(display, &event.xcookie);
                    if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
                        const bool press = type == XI_RawKeyPress;
                        if (!isOwnKey(source, keycode, press)) {
                            rawKey(keycode, press);
                        }
                    }
                }
                break;
            case KeyPress:
                hotKeyEvent(event.xkey, true);
                break;
            case KeyRelease:
                hotKeyEvent(event.xkey, false);
                break;
            case MappingNotify:
                // Refreshes Xlib's cached key symbols. A hot key already grabbed keeps its old
                // masks; the next grab reads the new modifier mapping.
                XRefreshKeyboardMapping(&event.xmapping);
                break;
            default:
                break;
        }
    }

    std::uint64_t modifierFlags() const {
        std::uint64_t flags = 0;
        for (unsigned keycode = 0; keycode < modifierDown.size(); ++keycode) {
            if (modifierDown[keycode]) {
                flags |= heldModifierFlags(X11KeyTable::keyCode(keycode).value_or(kUnknownKeyCode));
            }
        }
        return flags;
    }

    // Whether a raw key event reports a key that this process posted.
    bool isOwnKey(int source, unsigned keycode, bool press) {
        if (!ownKeys || !ownKeys->isAwaitingAny()) {
            return false;
        }
        // The source is checked before the key code, so that the same key typed on a real keyboard
        // is not taken for an awaited one. With an empty list, key code and direction alone
        // decide.
        if (!xtestKeyboards.empty() && std::find(xtestKeyboards.begin(), xtestKeyboards.end(),
                                                 source) == xtestKeyboards.end()) {
            return false;  // a real keyboard
        }
        return ownKeys->takeOwn(keycode, press);
    }

    // The slave keyboards that the server created for XTest: they carry the
    // device property "XTEST Device".
    std::vector<int> findXTestKeyboards() const {
        std::vector<int> found;
        const Atom property = XInternAtom(display, "XTEST Device", True);
        if (property == 0) {
            return found;
        }
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
        for (int i = 0; devices != nullptr && i < count; ++i) {
            // Raw events name the slave device in sourceid although they are selected on the
            // masters, so slaves are what must be collected.
            if (devices[i].use != XISlaveKeyboard) {
                continue;
            }
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long bytesAfter = 0;
            unsigned char* data = nullptr;
            // The property is a single byte: one item of format 8, and nonzero for an XTest
            // device. The length 1 asks for one 32-bit unit, which is enough to hold it.
            if (XIGetProperty(display, devices[i].deviceid, property, 0, 1, False, AnyPropertyType,
                              &type, &format, &items, &bytesAfter, &data) == Success &&
                format == 8 && items == 1 && data != nullptr && data[0] != 0) {
                found.push_back(devices[i].deviceid);
            }
            if (data != nullptr) {
                XFree(data);
            }
        }
        if (devices != nullptr) {
            XIFreeDeviceInfo(devices);
        }
        return found;
    }

    // Modifier keys report both directions through onModifiersChanged; other keys report presses
    // only, repeats included.
    void rawKey(unsigned keycode, bool down) {
        const std::uint16_t keyCode = X11KeyTable::keyCode(keycode).value_or(kUnknownKeyCode);
        if (isModifierKey(keyCode)) {
            if (keycode >= modifierDown.size() || modifierDown[keycode] == down) {
                return;  // an auto-repeat of a held modifier is no change
            }
            // Stored before the handler runs, so the flags it receives already include this
            // change.
            modifierDown[keycode] = down;
            // The handler is called through a copy, so it may be replaced during its own call.
            if (auto handler = onModifiersChanged) {
                handler(keyCode, modifierFlags());
            }
        } else if (down) {
            if (auto handler = onKeyDown) {
                handler(keyCode, modifierFlags());
            }
        }
    }

    void hotKeyEvent(const XKeyEvent& event, bool pressed) {
        // Only the key code is compared, not the modifiers: the user may let go of a modifier
        // before the key, and that release must still count.
        if (!hotKey || event.keycode != hotKey->xKeycode) {
            return;
        }
        // A copy again, since the callback may unregister or replace the hot key and so destroy
        // the stored functions.
        std::function<void()> handler;
        if (pressed) {
            // Only our grab brings presses of this key, and while it is active
            // every further press is an auto-repeat.
            hotKey->active = true;
            // Runs for each auto-repeat too, so onPressed can come several times before one
            // onReleased.
            handler = hotKey->onPressed;
        } else {
            // A release without a press seen for this registration, as when the hot key was
            // registered while its key was already down.
            if (!hotKey->active) {
                return;
            }
            hotKey->active = false;
            handler = hotKey->onReleased;
        }
        if (handler) {
            handler();
        }
    }

    bool startMonitoring() {
        int event = 0;
        int error = 0;
        if (!XQueryExtension(display, "XInputExtension", &xiOpcode, &event, &error)) {
            xiOpcode = -1;
            return false;
        }
        // The version must be announced before other XInput2 requests. From 2.1 on, raw events
        // arrive even while another client has grabbed the keyboard.
        int major = 2;
        int minor = 2;
        if (XIQueryVersion(display, &major, &minor) != Success) {
            xiOpcode = -1;
            return false;
        }
        std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
        XISetMask(bits.data(), XI_RawKeyPress);
        XISetMask(bits.data(), XI_RawKeyRelease);
        XIEventMask mask;
        // Masters only: selecting the slaves as well would report each key twice.
        mask.deviceid = XIAllMasterDevices;
        mask.mask_len = static_cast<int>(bits.size());
        mask.mask = bits.data();
        // An error of XISelectEvents comes back later and would go to the global error handler,
        // which by default ends the process. Finishing the trap waits for it and turns it into a
        // return value.
        ErrorTrap trap(display);
        XISelectEvents(display, root, &mask, 1);
        if (trap.finish() != 0) {
            xiOpcode = -1;
            return false;
        }
        xtestKeyboards = findXTestKeyboards();
        // Modifier keys already held when monitoring begins.
        char keys[32];
        // Read after the events were selected, so no change is lost between the two. A key that
        // shows up both here and as an event is dropped by rawKey as no change.
        XQueryKeymap(display, keys);
        for (unsigned keycode = 0; keycode < 256; ++keycode) {
            // One bit per key code: key code 50 is bit 2 of byte 6.
            const bool down = (keys[keycode / 8] >> (keycode % 8)) & 1;
            const auto keyCode = X11KeyTable::keyCode(keycode);
            modifierDown[keycode] = down && keyCode && isModifierKey(*keyCode);
        }
        scheduleDrain();
        return true;
    }

    ModifierMasks modifierMasks() const {
        ModifierMasks masks;
        XModifierKeymap* map = XGetModifierMapping(display);
        if (map == nullptr) {
            return masks;
        }
        std::optional<unsigned> super, alt, numLock, scrollLock;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                // The map has eight rows, one per modifier, of max_keypermod slots each; unused
                // slots hold 0.
                const KeyCode keycode = map->modifiermap[modifier * map->max_keypermod + i];
                if (keycode == 0) {
                    continue;
                }
                const KeySym sym = XkbKeycodeToKeysym(display, keycode, 0, 0);
                // The row number gives the mask: Super_L in row 6 yields 1 << 6, which is
                // Mod4Mask. The first row that holds a key wins, and only the unshifted symbol of
                // the first layout is looked at.
                const unsigned bit = 1u << modifier;
                if ((sym == XK_Super_L || sym == XK_Super_R) && !super) {
                    super = bit;
                } else if ((sym == XK_Alt_L || sym == XK_Alt_R) && !alt) {
                    alt = bit;
                } else if (sym == XK_Num_Lock && !numLock) {
                    numLock = bit;
                } else if (sym == XK_Scroll_Lock && !scrollLock) {
                    scrollLock = bit;
                }
            }
        }
        XFreeModifiermap(map);
        masks.super = super.value_or(masks.super);
        masks.alt = alt.value_or(masks.alt);
        masks.numLock = numLock.value_or(masks.numLock);
        masks.scrollLock = scrollLock.value_or(0);
        return masks;
    }

    // The combo's modifiers with every combination of the lock bits.
    static std::vector<unsigned> variants(unsigned modifiers, unsigned lockMask) {
        // A grab matches the modifier state exactly, so with Caps Lock on a plain grab would not
        // fire. For a lockMask of 0x12 (Caps Lock 0x02, Num Lock 0x10) the loop keeps 0, 0x02,
        // 0x10 and 0x12, giving four grabs; for 0 it gives just the combo itself.
        std::vector<unsigned> result;
        for (unsigned locks = 0; locks <= lockMask; ++locks) {
            if ((locks & ~lockMask) != 0) {
                continue;  // only subsets of the lock bits
            }
            result.push_back(modifiers | locks);
        }
        return result;
    }

    void ungrab() {
        if (!hotKey) {
            return;
        }
        ErrorTrap trap(display);
        // Uses the masks stored at grab time, not the current mapping, which may have changed
        // since; other masks would leave grabs behind.
        for (unsigned modifiers : variants(hotKey->modifiers, hotKey->lockMask)) {
            XUngrabKey(display, static_cast<int>(hotKey->xKeycode), modifiers, root);
        }
        trap.finish();
        // A hot key dropped while held gets no onReleased.
        hotKey.reset();
        scheduleDrain();
    }

    // There is one hot key at a time: the previous one is given up first, and stays given up if
    // the new one fails.
    HotKeyStatus grab(std::uint16_t keyCode, std::uint32_t carbonModifiers,
                      std::function<void()> onPressed, std::function<void()> onReleased) {
        ungrab();
        const auto xKeycode = X11KeyTable::xKeycode(keyCode);
        if (!xKeycode) {
            return {HotKeyStatus::Result::unsupportedKey, BadValue};
        }
        const ModifierMasks masks = modifierMasks();
        unsigned modifiers = 0;
        // For example 0x300, command and shift, becomes Mod4Mask | ShiftMask, or 0x41, under the
        // default masks.
        if (carbonModifiers & kCarbonCommand) {
            modifiers |= masks.super;
        }
        if (carbonModifiers & kCarbonShift) {
            modifiers |= ShiftMask;
        }
        if (carbonModifiers & kCarbonOption) {
            modifiers |= masks.alt;
        }
        if (carbonModifiers & kCarbonControl) {
            modifiers |= ControlMask;
        }
        // A bit the combo itself requires cannot be optional as well; leaving it in would produce
        // the same grab twice.
        const unsigned lockMask = (LockMask | masks.numLock | masks.scrollLock) & ~modifiers;

        ErrorTrap trap(display);
        for (unsigned variant : variants(modifiers, lockMask)) {
            // The asynchronous modes keep keyboard and pointer events flowing while the key is
            // held.
            XGrabKey(display, *xKeycode, variant, root, False, GrabModeAsync, GrabModeAsync);
        }
        const int error = trap.finish();
        // Stored even after an error, because ungrab finds the variants to release through hotKey.
        hotKey =
            HotKey{*xKeycode, modifiers, lockMask, std::move(onPressed), std::move(onReleased)};
        scheduleDrain();
        // All variants or none: if another client holds just the one with Num Lock, keeping the
        // rest would give a shortcut that stops working with that lock on. BadAccess is the
        // server's answer for a combination another client has grabbed.
        if (error != 0) {
            ungrab();  // gives up the variants that were granted
            return {error == BadAccess ? HotKeyStatus::Result::taken : HotKeyStatus::Result::failed,
                    error};
        }
        return {};
    }
};

X11GlobalKeyboard::X11GlobalKeyboard(const std::string& displayName,
                                     std::shared_ptr<X11OwnKeystrokes> ownKeys)
    : connection_(std::make_unique<Connection>(displayName, std::move(ownKeys))) {}

// Defined here because destroying the unique_ptr needs the complete Connection type.
X11GlobalKeyboard::~X11GlobalKeyboard() = default;

bool X11GlobalKeyboard::isConnected() const {
    return connection_->display != nullptr;
}

bool X11GlobalKeyboard::startMonitoring(KeyHandler onModifiersChanged, KeyHandler onKeyDown) {
    if (!isConnected()) {
        return false;
    }
    // The events are selected only once; later calls just replace the handlers. A failed start
    // leaves monitoring false, so it can be tried again.
    if (!connection_->monitoring) {
        connection_->monitoring = connection_->startMonitoring();
        if (!connection_->monitoring) {
            return false;
        }
    }
    // Setting the handlers after the start misses nothing: events are dispatched from the event
    // loop, and the start only queued a drain.
    connection_->onModifiersChanged = std::move(onModifiersChanged);
    connection_->onKeyDown = std::move(onKeyDown);
    return true;
}

HotKeyStatus X11GlobalKeyboard::registerHotKey(std::uint16_t keyCode, std::uint32_t carbonModifiers,
                                               std::function<void()> onPressed,
                                               std::function<void()> onReleased) {
    if (!isConnected()) {
        return {HotKeyStatus::Result::failed, kNoDisplay};
    }
    return connection_->grab(keyCode, carbonModifiers, std::move(onPressed), std::move(onReleased));
}

void X11GlobalKeyboard::unregisterHotKey() {
    if (isConnected()) {
        connection_->ungrab();
    }
}

bool X11GlobalKeyboard::canSeeModifier(std::uint16_t keyCode) const {
    // Answered from the key table alone, so it works without a display.
    return X11KeyTable::xKeycode(keyCode).has_value();
}

}  // namespace murmel
