#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/LifetimeToken.h"
#include "platform/GlobalKeyboard.h"
#include "platform/PreferencesStore.h"
#include "portal/DesktopDoors.h"
#include "portal/GlobalShortcutsPortal.h"

namespace murmel {

// The shortcut through the desktop's GlobalShortcuts portal: one session per
// run, holding one shortcut ("dictate") whose press and release the desktop
// reports. The desktop may show a dialog at every bind, so the shortcut is
// bound only when the trigger differs from the one last bound (kept in the
// preferences), that is at the first start and after the user chose another
// shortcut, or when the desktop has forgotten it. The user may pick another
// key in the desktop's dialog or later in the desktop's settings; the
// desktop's choice counts: its wording of the trigger goes to the doors (for
// the menu), and a shortcut the user gave Murmel in the settings counts as
// bound, so that Murmel does not ask again over it.
//
// No key is seen beyond the shortcut: there are no global monitors (so
// Escape cannot cancel), and a lone modifier key is bound like a combo.
class PortalGlobalKeyboard final : public GlobalKeyboard {
public:
    // Where the trigger last bound is kept (portal notation).
    static constexpr const char* kBoundKey = "portalShortcut";
    static constexpr const char* kShortcutId = "dictate";

    // The references must outlive the object; `doors` may be null.
    PortalGlobalKeyboard(GlobalShortcutsPortal& portal, PreferencesStore& preferences,
                         DesktopDoors* doors);
    ~PortalGlobalKeyboard() override;
    PortalGlobalKeyboard(const PortalGlobalKeyboard&) = delete;
    PortalGlobalKeyboard& operator=(const PortalGlobalKeyboard&) = delete;

    // The portal reports no other keys.
    bool startMonitoring(KeyHandler, KeyHandler) override { return false; }
    // Registered at once; the session and the binding follow. A key the
    // portal's notation has no name for is unsupported; after the desktop
    // turned the portal down, registering fails.
    HotKeyStatus registerHotKey(std::uint16_t keyCode, std::uint32_t hotKeyModifiers,
                                std::function<void()> onPressed,
                                std::function<void()> onReleased) override;
    void unregisterHotKey() override;

private:
    enum class Session { none, creating, open, failed };

    void sessionCreated(PortalResponse response, const std::string& session);
    // Binds (or checks) the wanted trigger once the session is open.
    void settle();
    void listed(PortalResponse response, const std::vector<GlobalShortcutsPortal::Bound>& bound);
    void bind();
    void bound(const std::string& trigger, PortalResponse response,
               const std::vector<GlobalShortcutsPortal::Bound>& shortcuts);
    void changed(const std::vector<GlobalShortcutsPortal::Bound>& shortcuts);
    void describe(const std::string& description);
    void fail(const std::string& why);
    std::string storedTrigger() const;
    void activated(const std::string& id);
    void deactivated(const std::string& id);

    GlobalShortcutsPortal& portal_;
    PreferencesStore& preferences_;
    DesktopDoors* doors_;
    Session state_ = Session::none;
    std::string session_;
    // The trigger the registered hot key asks for; empty: none registered.
    std::string wanted_;
    // The trigger the session holds now (after a bind or the check); none:
    // not known yet.
    std::optional<std::string> held_;
    bool busy_ = false;  // a list or bind request is out
    bool pressed_ = false;
    std::function<void()> onPressed_;
    std::function<void()> onReleased_;
    LifetimeToken<PortalGlobalKeyboard> lifetime_{*this};
};

}  // namespace murmel
