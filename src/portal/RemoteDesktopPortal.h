#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "portal/PortalResponse.h"

namespace murmel {

// The desktop's RemoteDesktop portal as posting keys needs it: a session
// with the keyboard alone, the user's consent (remembered with a restore
// token) and key events. Every answer comes later, on the main thread,
// exactly once.
class RemoteDesktopPortal {
public:
    struct Started {
        bool keyboard = false;     // the keyboard was granted
        std::string restoreToken;  // empty: the desktop gave none
    };
    using SessionDone = std::function<void(PortalResponse, const std::string& session)>;
    using Done = std::function<void(PortalResponse)>;
    using StartDone = std::function<void(PortalResponse, const Started&)>;

    virtual ~RemoteDesktopPortal() = default;

    virtual void createSession(SessionDone done) = 0;
    // Asks for the keyboard alone, kept until revoked (persist mode 2);
    // `restoreToken` (empty: none) names an earlier consent.
    virtual void selectKeyboard(const std::string& session, const std::string& restoreToken,
                                Done done) = 0;
    // Without a valid restore token the desktop asks the user here.
    virtual void start(const std::string& session, StartDone done) = 0;
    // A key by its Linux evdev code, or by its X keysym.
    virtual void keycode(const std::string& session, int evdevCode, bool pressed) = 0;
    virtual void keysym(const std::string& session, std::uint32_t keysym, bool pressed) = 0;
    virtual void closeSession(const std::string& session) = 0;

    // The desktop ended the session. Main thread; skipped when empty.
    std::function<void()> onSessionClosed;
};

}  // namespace murmel
