/*
 * Types Control+V or Control+Shift+V into the focused window through a virtual keyboard that
 * carries a keymap made here. The constructor uploads that keymap and moves state_ to starting;
 * the answer to a round trip moves it to settling, and settleTimer_ then to ready. Chords passed
 * to postPaste before that wait in waiting_, and becomeReady posts them in order. The key codes
 * and modifier bits are read from the same keymap that is uploaded, so they agree with it. The
 * helpers key and modifiers only queue requests; whoever calls post flushes afterwards.
 */
#include "platform/wayland/WaylandKeySynthesizer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <xkbcommon/xkbcommon.h>
#include <QGuiApplication>
#include <QPointer>

#include <wayland-client.h>
#include "log/Log.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandToplevels.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace murmel {
namespace {

// wl_keyboard's values, which the virtual keyboard takes too.
constexpr std::uint32_t kKeymapFormatXkbV1 = 1;
constexpr std::uint32_t kReleased = 0;
constexpr std::uint32_t kPressed = 1;
// xkb key codes are the kernel's plus 8.
constexpr xkb_keycode_t kXkbOffset = 8;

// Lets a unique_ptr drop the reference that xkb_context_new returned, on every way out of
// uploadKeymap.
struct ContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

// The kernel code of the first key that types `symbol` without a modifier in
// `keymap`; 0 when none does.
std::uint32_t keyTyping(xkb_keymap* keymap, xkb_keysym_t symbol) {
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap);
         code <= xkb_keymap_max_keycode(keymap); ++code) {
        const xkb_keysym_t* symbols = nullptr;
        // Layout 0, level 0 is what the key gives in the first layout with nothing held. A key
        // without symbols there gives a count of 0 and is passed over.
        const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &symbols);
        for (int i = 0; i < count; ++i) {
            // The lower bound keeps the unsigned subtraction from wrapping. With evdev key codes,
            // v is found at 55 and returned as 47.
            if (symbols[i] == symbol && code >= kXkbOffset) {
                return code - kXkbOffset;
            }
        }
    }
    return 0;
}

// The bit of the modifier `name` in a modifier mask, or 0 when the keymap has no such modifier.
// Index 0 gives 1 and index 2 gives 4.
std::uint32_t modifierMask(xkb_keymap* keymap, const char* name) {
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
    return index == XKB_MOD_INVALID ? 0 : (1u << index);
}

// A monotonic time stamp for key events. The cast keeps the low 32 bits, so it starts again from 0
// after about 49.7 days; only differences between stamps mean anything.
std::uint32_t milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

}  // namespace

// The parameter is moved from first, so toplevels_ is made from the member connection_, which is
// declared before it and therefore initialized by then.
WaylandKeySynthesizer::WaylandKeySynthesizer(std::shared_ptr<WaylandConnection> connection)
    : connection_(std::move(connection)),
      toplevels_(std::make_unique<WaylandToplevels>(connection_)) {
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(kSettleTime);
    QObject::connect(&settleTimer_, &QTimer::timeout, &context_, [this] { becomeReady(); });

    const auto& globals = connection_->globals();
    // Returning here or after a failed upload leaves state_ at unavailable, so canPostKeystrokes
    // stays false and no chord is queued.
    if (globals.virtualKeyboard == nullptr || globals.seat == nullptr) {
        return;
    }
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.virtualKeyboard,
                                                                        globals.seat);
    if (!uploadKeymap()) {
        return;
    }
    state_ = State::starting;
    // Once the compositor has the keymap, give it a moment before the first key.
    connection_->sync([alive = QPointer<QObject>(&context_), this] {
        // The callback may run after this object is gone; `alive` is then null and must be tested
        // before state_ is read.
        if (alive && state_ == State::starting) {
            state_ = State::settling;
            settleTimer_.start();
        }
    });
    connection_->flush();
}

WaylandKeySynthesizer::~WaylandKeySynthesizer() {
    if (keyboard_ != nullptr) {
        zwp_virtual_keyboard_v1_destroy(keyboard_);
    }
    // Reset by hand, ahead of the flush, so that any request its destruction queues is sent as
    // well; left to itself the member would go only after this body.
    toplevels_.reset();
    connection_->flush();
}

bool WaylandKeySynthesizer::uploadKeymap() {
    // A plain US keymap: all it has to do is type `v` with Control and Shift.
    std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context) {
        Log::error("cannot make a keymap for the virtual keyboard (no xkb context)");
        return false;
    }
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        Log::error("cannot make a keymap for the virtual keyboard (xkb data missing?)");
        return false;
    }
    controlKey_ = keyTyping(keymap.get(), XKB_KEY_Control_L);
    shiftKey_ = keyTyping(keymap.get(), XKB_KEY_Shift_L);
    vKey_ = keyTyping(keymap.get(), XKB_KEY_v);
    controlMask_ = modifierMask(keymap.get(), XKB_MOD_NAME_CTRL);
    shiftMask_ = modifierMask(keymap.get(), XKB_MOD_NAME_SHIFT);
    // Zero is how both lookups report a miss, so a single zero means that the chord could not be
    // typed in full.
    if (controlKey_ == 0 || shiftKey_ == 0 || vKey_ == 0 || controlMask_ == 0 || shiftMask_ == 0) {
        Log::error("the virtual keyboard's keymap lacks Control, Shift or V");
        return false;
    }

    std::unique_ptr<char, decltype(&std::free)> text(
        xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1), &std::free);
    if (!text) {
        return false;
    }
    const std::size_t size = std::strlen(text.get()) + 1;  // with its terminating zero
    const int fd = memfd_create("murmel-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        Log::error(std::string("cannot hand over the keymap: ") + std::strerror(errno));
        return false;
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t count = write(fd, text.get() + written, size - written);
        if (count <= 0) {
            // A write cut short by a signal is tried again; a count of 0 or another error gives
            // up, since half a keymap is of no use.
            if (count < 0 && errno == EINTR) {
                continue;
            }
            close(fd);
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    // The compositor maps it; nobody may change it under it.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    zwp_virtual_keyboard_v1_keymap(keyboard_, kKeymapFormatXkbV1, fd,
                                   static_cast<std::uint32_t>(size));
    close(fd);  // the request carries its own copy
    return true;
}

void WaylandKeySynthesizer::becomeReady() {
    if (state_ != State::settling) {
        return;
    }
    state_ = State::ready;
    // Taken out of the member before posting, so the loop runs over a list nothing else changes.
    // One flush then sends all the chords together.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (PasteChord chord : waiting) {
        post(chord);
    }
    connection_->flush();
}

// Already true while the keyboard is starting or settling, because postPaste keeps chords until it
// is ready.
bool WaylandKeySynthesizer::canPostKeystrokes() const {
    return state_ != State::unavailable && !connection_->isBroken();
}

void WaylandKeySynthesizer::postPaste(PasteChord chord) {
    if (!canPostKeystrokes()) {
        return;
    }
    if (state_ != State::ready) {
        waiting_.push_back(chord);
        return;
    }
    post(chord);
    connection_->flush();
}

void WaylandKeySynthesizer::post(PasteChord chord) {
    // The virtual keyboard's keys do not move its modifiers: each change is
    // sent as it would follow from the keys.
    const bool shift = chord == PasteChord::controlShiftV;
    // With Control as bit 4 and Shift as bit 1, Control+Shift+V sends the masks 4, 5, 4 and 0. The
    // last one matters: without it the compositor would go on seeing Control held.
    key(controlKey_, true);
    modifiers(controlMask_);
    if (shift) {
        key(shiftKey_, true);
        modifiers(controlMask_ | shiftMask_);
    }
    key(vKey_, true);
    key(vKey_, false);
    if (shift) {
        key(shiftKey_, false);
        modifiers(controlMask_);
    }
    key(controlKey_, false);
    modifiers(0);
}

void WaylandKeySynthesizer::key(std::uint32_t evdevCode, bool pressed) {
    zwp_virtual_keyboard_v1_key(keyboard_, milliseconds(), evdevCode,
                                pressed ? kPressed : kReleased);
}

// Replaces the whole modifier state, so `depressed` must name every modifier still held. The zeros
// are the latched and locked modifiers and the layout group.
void WaylandKeySynthesizer::modifiers(std::uint32_t depressed) {
    zwp_virtual_keyboard_v1_modifiers(keyboard_, depressed, 0, 0, 0);
}

std::string WaylandKeySynthesizer::focusedApplication() const {
    return toplevels_->activeApplication();
}

bool WaylandKeySynthesizer::isOwnWindowFocused() const {
    // Qt knows only the windows of this process; the application id also matches a window that
    // another process shows under the same id.
    return QGuiApplication::focusWindow() != nullptr ||
           toplevels_->activeApplication() == kOwnApplicationId;
}

}  // namespace murmel
