#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/LifetimeToken.h"
#include "keys/VirtualKey.h"
#include "platform/Clock.h"
#include "platform/GlobalKeyboard.h"
#include "shortcut/ShortcutCommand.h"
#include "shortcut/Trigger.h"

namespace murmel {

// Watches the keyboard system-wide and turns the configured trigger into four
// signals: the shortcut went down, it came up (held for 0.4 s or longer, or a
// tap), it served as a modifier of some other keystroke, and Escape was
// pressed. A lone-modifier trigger is followed through the modifier monitor, a
// combo or function key is registered as the system hot key; so is a lone
// modifier where the keyboard offers no monitors (it then cannot tell a key
// used as a modifier, and Escape is bound only while dictating). Main thread only;
// the callbacks are called on the main thread and skipped when unset.
class ShortcutMonitor {
public:
    // A press that lasts this long or longer is a hold.
    static constexpr double kHoldSeconds = 0.4;

    // Both must outlive the monitor.
    ShortcutMonitor(GlobalKeyboard& keyboard, const Clock& clock);
    // Unregisters the hot key; the global monitors stay installed but no longer
    // reach this monitor.
    ~ShortcutMonitor();
    ShortcutMonitor(const ShortcutMonitor&) = delete;
    ShortcutMonitor& operator=(const ShortcutMonitor&) = delete;

    std::function<void()> onPress;
    std::function<void(bool held)> onRelease;
    std::function<void()> onUsedAsShortcut;
    std::function<void()> onEscape;

    // Starts the global monitors and the hot-key handling, once.
    void start();

    // Watches `trigger` from now on (none: no shortcut, only Escape is
    // reported). A press in progress is forgotten: its release is not reported.
    void use(std::optional<Trigger> trigger);

    // Dictation started (true) or ended (false). Where the keyboard has no
    // key-down monitor, Escape is bound for exactly that time.
    void setDictating(bool dictating);

    // A command from outside Murmel, taken through the very steps the key
    // takes: press and release are the key going down and up (held 0.4 s or
    // longer is a hold), toggle is both at once (a tap), cancel is Escape. With
    // no trigger armed (while a shortcut is being recorded) only cancel acts.
    void perform(ShortcutCommand command);

    const std::optional<Trigger>& trigger() const { return trigger_; }
    // Why the trigger of the last `use` cannot fire (another application holds
    // the combo, the key never reaches us, …); none when it can.
    const std::optional<HotKeyStatus>& refusal() const { return refusal_; }
    // Whether a lone-modifier trigger's key can be seen on this desktop; a
    // combo or function key is only known once registered.
    bool canSee(const Trigger& trigger) const;
    bool isPressed() const { return pressedAt_.has_value(); }
    bool hasHotKey() const { return hotKey_; }
    // Whether a lone-modifier trigger serving as a modifier is seen: not when
    // it is the hot key (no monitors), whose release then never comes.
    bool seesUseAsModifier() const { return !(hotKey_ && trigger_ && trigger_->modifierOnly); }

private:
    void flagsChanged(std::uint16_t keyCode, std::uint64_t modifierFlags);
    void keyDown(std::uint16_t keyCode);
    void hotKeyPressed();
    void press();
    void release();
    // The release step for a key that came up at `now` (monotonic seconds).
    void releaseAt(double now);

    GlobalKeyboard& keyboard_;
    const Clock& clock_;
    std::optional<Trigger> trigger_;
    std::optional<HotKeyStatus> refusal_;
    std::optional<double> pressedAt_;  // monotonic seconds, set exactly while the trigger is down
    bool usedAsShortcut_ = false;
    bool monitoring_ = false;      // the global monitors run
    bool handlesHotKeys_ = false;  // hot-key events are acted upon
    bool hotKey_ = false;          // a hot key is registered
    bool escapeBound_ = false;     // the keyboard was given an Escape handler
    // The platform's callbacks do nothing once the monitor is gone.
    LifetimeToken<ShortcutMonitor> lifetime_{*this};
};

}  // namespace murmel
