#include "shortcut/ShortcutMonitor.h"

#include "log/Log.h"
#include "shortcut/ModifierKey.h"

namespace murmel {
namespace {

constexpr double kClockTolerance = 1e-6;

}  // namespace

ShortcutMonitor::ShortcutMonitor(GlobalKeyboard& keyboard, const Clock& clock)
    : keyboard_(keyboard), clock_(clock) {}

ShortcutMonitor::~ShortcutMonitor() {
    if (hotKey_) {
        keyboard_.unregisterHotKey();
    }
    if (escapeBound_) {
        keyboard_.setEscapeHandler(nullptr);
    }
}

void ShortcutMonitor::start() {
    if (!monitoring_) {
        monitoring_ = keyboard_.startMonitoring(
            lifetime_.guard([](ShortcutMonitor& self, std::uint16_t keyCode, std::uint64_t flags) {
                self.flagsChanged(keyCode, flags);
            }),
            lifetime_.guard([](ShortcutMonitor& self, std::uint16_t keyCode, std::uint64_t) {
                self.keyDown(keyCode);
            }));
    }
    handlesHotKeys_ = true;
    // A lone modifier goes through the monitors when they run, else through the hot key.
    if (trigger_ && trigger_->modifierOnly && hotKey_ == monitoring_) {
        use(trigger_);
    }
}

void ShortcutMonitor::use(std::optional<Trigger> trigger) {
    if (hotKey_) {
        keyboard_.unregisterHotKey();
        hotKey_ = false;
    }
    pressedAt_.reset();
    refusal_.reset();
    trigger_ = std::move(trigger);
    if (!trigger_) {
        return;
    }
    // A lone modifier key is watched through the global monitors; a keyboard
    // without them (a desktop that reports the shortcut alone) takes it as a
    // hot key like a combo.
    if (trigger_->modifierOnly && (monitoring_ || !handlesHotKeys_)) {
        if (!canSee(*trigger_)) {
            refusal_ = HotKeyStatus{HotKeyStatus::Result::unsupportedKey, 0};
            Log::error("shortcut " + trigger_->name + " cannot be seen on this desktop");
        }
        return;
    }
    HotKeyStatus status = keyboard_.registerHotKey(
        trigger_->keyCode, trigger_->carbonModifiers(),
        lifetime_.guard([](ShortcutMonitor& self) { self.hotKeyPressed(); }),
        lifetime_.guard([](ShortcutMonitor& self) {
            if (self.handlesHotKeys_) {
                self.release();
            }
        }));
    if (!status.ok()) {
        Log::error("could not register shortcut " + trigger_->name + ": " + status.text());
        refusal_ = status;
        return;
    }
    hotKey_ = true;
}

void ShortcutMonitor::hotKeyPressed() {
    if (!handlesHotKeys_) {
        return;
    }
    // Modifier keys do not repeat: a lone modifier pressed again while down
    // lost its release (the key served as a modifier, and such a release is
    // not reported). The old press is forgotten; this is a new one.
    if (trigger_ && trigger_->modifierOnly) {
        pressedAt_.reset();
    }
    press();
}

void ShortcutMonitor::setDictating(bool dictating) {
    if (monitoring_ || dictating == escapeBound_) {
        return;
    }
    escapeBound_ = dictating;
    keyboard_.setEscapeHandler(
        dictating ? lifetime_.guard([](ShortcutMonitor& self) { self.keyDown(VirtualKey::escape); })
                  : std::function<void()>());
}

bool ShortcutMonitor::canSee(const Trigger& trigger) const {
    return !trigger.modifierOnly || keyboard_.canSeeModifier(trigger.keyCode);
}

void ShortcutMonitor::perform(ShortcutCommand command) {
    if (command == ShortcutCommand::cancel) {
        keyDown(VirtualKey::escape);
        return;
    }
    if (!trigger_) {
        return;
    }
    // The moment the command came: a toggle's key comes up at the very moment
    // it went down, however long the press took to handle.
    double now = clock_.monotonicSeconds();
    if (command != ShortcutCommand::release) {
        press();
    }
    if (command != ShortcutCommand::press) {
        releaseAt(now);
    }
}

void ShortcutMonitor::flagsChanged(std::uint16_t keyCode, std::uint64_t modifierFlags) {
    if (!trigger_ || !trigger_->modifierOnly || keyCode != trigger_->keyCode) {
        return;
    }
    std::optional<bool> down = ModifierKey::isDown(trigger_->keyCode, modifierFlags);
    if (!down) {
        return;
    }
    if (*down) {
        press();
    } else {
        release();
    }
}

void ShortcutMonitor::keyDown(std::uint16_t keyCode) {
    if (pressedAt_ && trigger_ && trigger_->modifierOnly) {
        // Another key typed with the trigger key held as its modifier.
        if (!usedAsShortcut_) {
            usedAsShortcut_ = true;
            if (onUsedAsShortcut) {
                onUsedAsShortcut();
            }
        }
        return;
    }
    if (keyCode == VirtualKey::escape && onEscape) {
        onEscape();
    }
}

void ShortcutMonitor::press() {
    if (pressedAt_) {
        return;
    }
    pressedAt_ = clock_.monotonicSeconds();
    usedAsShortcut_ = false;
    if (onPress) {
        onPress();
    }
}

void ShortcutMonitor::release() {
    releaseAt(clock_.monotonicSeconds());
}

void ShortcutMonitor::releaseAt(double now) {
    if (!pressedAt_) {
        return;
    }
    double start = *pressedAt_;
    pressedAt_.reset();
    if (usedAsShortcut_) {
        return;
    }
    // A release exactly at the threshold is a hold; the tolerance absorbs the
    // rounding of clock readings taken as floating-point seconds.
    bool held = now - start >= kHoldSeconds - kClockTolerance;
    if (onRelease) {
        onRelease(held);
    }
}

}  // namespace murmel
