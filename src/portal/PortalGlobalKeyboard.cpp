/*
 * Offers one global hot key on top of a desktop portal that answers later. registerHotKey only
 * records the wanted trigger and starts the session if there is none; settle then compares wanted_
 * with what the desktop holds and either lists or binds. One such request runs at a time, marked
 * by busy_, and a successful answer leads back to settle, so a trigger changed in between is dealt
 * with then. The trigger last bound is also stored in the preferences, which lets a later run ask
 * for the existing binding instead of binding again.
 */
#include "portal/PortalGlobalKeyboard.h"

#include <algorithm>
#include <variant>

#include "log/Log.h"
#include "portal/PortalShortcutText.h"

namespace murmel {
namespace {

constexpr const char* kDescription = "Dictate (tap to start or stop, hold to talk)";

using Bound = GlobalShortcutsPortal::Bound;

// The result points into `shortcuts` and is valid only as long as that vector; nullptr when
// Murmel's identifier is not in it.
const Bound* ours(const std::vector<Bound>& shortcuts) {
    const auto found = std::find_if(shortcuts.begin(), shortcuts.end(), [](const Bound& bound) {
        return bound.id == PortalGlobalKeyboard::kShortcutId;
    });
    return found != shortcuts.end() ? &*found : nullptr;
}

}  // namespace

PortalGlobalKeyboard::PortalGlobalKeyboard(GlobalShortcutsPortal& portal,
                                           PreferencesStore& preferences, DesktopDoors* doors)
    : portal_(portal), preferences_(preferences), doors_(doors) {
    // The handlers stay on the portal for the life of this object, whether or not a hot key is
    // registered; activated and deactivated drop what nobody waits for.
    portal_.onActivated = lifetime_.guard(&PortalGlobalKeyboard::activated);
    portal_.onDeactivated = lifetime_.guard(&PortalGlobalKeyboard::deactivated);
    portal_.onShortcutsChanged = lifetime_.guard(&PortalGlobalKeyboard::changed);
    portal_.onSessionClosed = lifetime_.guard([](PortalGlobalKeyboard& self) {
        self.fail("the desktop ended the global shortcut session");
    });
}

// The portal is held by reference and may live longer, so it must not keep handlers that lead
// here.
PortalGlobalKeyboard::~PortalGlobalKeyboard() {
    portal_.onActivated = nullptr;
    portal_.onDeactivated = nullptr;
    portal_.onShortcutsChanged = nullptr;
    portal_.onSessionClosed = nullptr;
}

std::string PortalGlobalKeyboard::storedTrigger() const {
    auto value = preferences_.value(kBoundKey);
    if (!value) {
        return {};
    }
    // A value of another type counts as nothing stored, which makes settle bind afresh.
    const auto* text = std::get_if<std::string>(&*value);
    return text != nullptr ? *text : std::string();
}

HotKeyStatus PortalGlobalKeyboard::registerHotKey(std::uint16_t keyCode,
                                                  std::uint32_t hotKeyModifiers,
                                                  std::function<void()> onPressed,
                                                  std::function<void()> onReleased) {
    // The old registration goes first, so after an unsupported key or a failed session no hot key
    // is left active.
    unregisterHotKey();
    auto trigger = portalShortcutText(keyCode, hotKeyModifiers);
    if (!trigger) {
        return {HotKeyStatus::Result::unsupportedKey, -1};
    }
    if (state_ == Session::failed) {
        return {HotKeyStatus::Result::failed, -1};
    }
    wanted_ = *trigger;
    onPressed_ = std::move(onPressed);
    onReleased_ = std::move(onReleased);
    // While the session is still being created, settle returns at once; sessionCreated calls it
    // again and uses the trigger wanted by then.
    if (state_ == Session::none) {
        state_ = Session::creating;
        portal_.createSession(lifetime_.guard(&PortalGlobalKeyboard::sessionCreated));
    } else {
        settle();
    }
    // Says only that the request was taken on. The desktop's answer comes later, and a refusal is
    // reported through doors_.
    return {HotKeyStatus::Result::registered, 0};
}

void PortalGlobalKeyboard::unregisterHotKey() {
    // The desktop keeps the binding (unbinding is no portal request); its
    // presses are simply not reported until the next registration.
    wanted_.clear();
    // With the callbacks and pressed_ cleared, activated and deactivated ignore the binding the
    // desktop still holds, including the release of a key that is down now.
    onPressed_ = nullptr;
    onReleased_ = nullptr;
    pressed_ = false;
}

void PortalGlobalKeyboard::sessionCreated(PortalResponse response, const std::string& session) {
    if (response != PortalResponse::success) {
        fail("the desktop offers no global shortcuts (GlobalShortcuts portal)");
        return;
    }
    state_ = Session::open;
    session_ = session;
    // If the hot key was unregistered meanwhile, wanted_ is empty and the session simply stays
    // open for the next registration.
    settle();
}

void PortalGlobalKeyboard::settle() {
    if (state_ != Session::open || busy_ || wanted_.empty()) {
        return;
    }
    // held_ has a value once the desktop has answered for a trigger in this run, and that includes
    // a refusal. An equal trigger therefore needs no request, which also ends the chain of settle,
    // bind and bound.
    if (held_) {
        if (*held_ != wanted_) {
            bind();
        }
        return;
    }
    if (storedTrigger() != wanted_) {
        bind();
        return;
    }
    // Bound in an earlier run: the desktop should still hold it for us.
    busy_ = true;
    portal_.listShortcuts(session_, lifetime_.guard(&PortalGlobalKeyboard::listed));
}

void PortalGlobalKeyboard::listed(PortalResponse response,
                                  const std::vector<GlobalShortcutsPortal::Bound>& shortcuts) {
    busy_ = false;
    const Bound* held = response == PortalResponse::success ? ours(shortcuts) : nullptr;
    if (held != nullptr) {
        // The desktop's binding belongs to the stored trigger, not necessarily to wanted_, which
        // may have changed during the request. settle compares the two and binds if they differ.
        held_ = storedTrigger();
        describe(held->triggerDescription);
        if (doors_ != nullptr) {
            doors_->opened(DesktopDoors::Door::shortcut);
        }
        settle();
        return;
    }
    // The stored trigger was out of date or the list could not be had, so the shortcut is bound as
    // if for the first time.
    if (!wanted_.empty()) {
        bind();
    }
}

void PortalGlobalKeyboard::bind() {
    busy_ = true;
    // A copy travels with the request, because wanted_ may change before the answer comes; bound
    // must record the trigger that was asked for.
    const std::string trigger = wanted_;
    Log::info("binding shortcut " + trigger + " through the desktop");
    portal_.bindShortcuts(
        session_, {{kShortcutId, kDescription, trigger}},
        lifetime_.guard([trigger](PortalGlobalKeyboard& self, PortalResponse response,
                                  const std::vector<GlobalShortcutsPortal::Bound>& shortcuts) {
            self.bound(trigger, response, shortcuts);
        }));
}

void PortalGlobalKeyboard::bound(const std::string& trigger, PortalResponse response,
                                 const std::vector<GlobalShortcutsPortal::Bound>& shortcuts) {
    busy_ = false;
    // The session may have ended while the desktop's dialog was open; fail has then already
    // reported the closed door.
    if (state_ != Session::open) {
        return;
    }
    const Bound* granted = ours(shortcuts);
    // Success alone is not enough: the answer must also list Murmel's own shortcut.
    if (response != PortalResponse::success || granted == nullptr) {
        // Asked again only when the user picks another shortcut.
        held_ = trigger;
        // With nothing stored, the next run binds again instead of listing a binding that does not
        // exist.
        preferences_.removeValue(kBoundKey);
        if (doors_ != nullptr) {
            doors_->closed(DesktopDoors::Door::shortcut,
                           response == PortalResponse::cancelled
                               ? "the shortcut was not accepted in the desktop's dialog"
                               : "the desktop did not bind the shortcut");
        }
        return;
    }
    held_ = trigger;
    preferences_.setValue(kBoundKey, trigger);
    describe(granted->triggerDescription);
    Log::info("shortcut bound by the desktop: " +
              (granted->triggerDescription.empty() ? trigger : granted->triggerDescription));
    if (doors_ != nullptr) {
        doors_->opened(DesktopDoors::Door::shortcut);
    }
    settle();  // the user may have chosen yet another shortcut meanwhile
}

void PortalGlobalKeyboard::changed(const std::vector<Bound>& shortcuts) {
    if (state_ != Session::open) {
        return;
    }
    const Bound* now = ours(shortcuts);
    if (now == nullptr) {
        Log::info("the desktop's settings no longer give Murmel a shortcut");
        describe({});
        return;
    }
    Log::info("shortcut changed in the desktop's settings: " + now->triggerDescription);
    describe(now->triggerDescription);
    // The user's choice stands for the trigger Murmel wants: it counts as
    // bound, in this run and the next, and is not asked for again.
    if (!wanted_.empty() && !busy_) {
        held_ = wanted_;
        preferences_.setValue(kBoundKey, wanted_);
    }
    if (doors_ != nullptr) {
        doors_->opened(DesktopDoors::Door::shortcut);
    }
}

void PortalGlobalKeyboard::describe(const std::string& description) {
    if (doors_ != nullptr) {
        doors_->describeShortcut(description);
    }
}

void PortalGlobalKeyboard::fail(const std::string& why) {
    state_ = Session::failed;
    session_.clear();
    busy_ = false;
    describe({});
    // A key held down when the session ends will get no release from the desktop, so it is
    // reported here; otherwise whatever the press started would go on. pressed_ is cleared first
    // so that the release cannot be reported twice.
    if (pressed_ && onReleased_) {
        pressed_ = false;
        onReleased_();
    }
    // closed writes the reason to the log itself, so it is logged here only without doors_.
    if (doors_ != nullptr) {
        doors_->closed(DesktopDoors::Door::shortcut, why);
    } else {
        Log::warning(why);
    }
}

void PortalGlobalKeyboard::activated(const std::string& id) {
    // onPressed_ is empty while no hot key is registered, although the desktop may still send
    // presses.
    if (id != kShortcutId || !onPressed_) {
        return;
    }
    pressed_ = true;
    onPressed_();
}

void PortalGlobalKeyboard::deactivated(const std::string& id) {
    // A release counts only after a press that was reported, so one left over from before a new
    // registration is dropped.
    if (id != kShortcutId || !pressed_) {
        return;
    }
    pressed_ = false;
    if (onReleased_) {
        onReleased_();
    }
}

}  // namespace murmel
