#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/LifetimeToken.h"
#include "platform/KeySynthesizer.h"
#include "platform/PreferencesStore.h"
#include "platform/TextTyper.h"
#include "portal/DesktopDoors.h"
#include "portal/RemoteDesktopPortal.h"

namespace murmel {

// Keys posted through the desktop's RemoteDesktop portal: one session with
// the keyboard alone, for the whole run. The user consents once; the desktop
// remembers that with a restore token, which is kept in the preferences and
// offered at the next start. A token the desktop no longer takes is
// forgotten and the user asked afresh. Until the session runs, Murmel may not
// post keys. Main thread.
//
// The session starts when a text first wants the keys (the first paste: that
// text stays on the clipboard while the user is asked, see
// DesktopDoors::keysWanted), or at once with `startIfRemembered` when a token
// is kept. A refusal holds for the rest of the run. Each new session begins
// with one lone Ctrl tap (see bringKeyboardIn), before any paste or text.
class RemoteDesktopKeys final : public KeySynthesizer, public TextTyper {
public:
    // Where the restore token is kept.
    static constexpr const char* kTokenKey = "remoteDesktopRestoreToken";

    enum class State {
        idle,        // no session, nobody asked yet
        connecting,  // session being set up, the user perhaps being asked
        ready,       // keys go out
        refused,     // the user said no, or the desktop has no such portal
    };

    // Evdev codes of the paste keys.
    static constexpr int kLeftCtrl = 29;
    static constexpr int kLeftShift = 42;
    static constexpr int kV = 47;

    // The references must outlive the object; `doors` may be null.
    RemoteDesktopKeys(RemoteDesktopPortal& portal, PreferencesStore& preferences,
                      DesktopDoors* doors);
    ~RemoteDesktopKeys() override;
    RemoteDesktopKeys(const RemoteDesktopKeys&) = delete;
    RemoteDesktopKeys& operator=(const RemoteDesktopKeys&) = delete;

    // Starts the session now when a restore token is kept (the desktop asks
    // nobody then); otherwise waits for the first paste.
    void startIfRemembered();
    State state() const { return state_; }

    // Asks the desktop for the keyboard unless already asked in this run.
    void want();

    // True while the session runs.
    bool canPostKeystrokes() const override { return state_ == State::ready; }
    // Ctrl (and Shift) + V as evdev codes: down, down, up, up.
    void postPaste(PasteChord chord) override;
    // The portal does not tell which keys are down: none.
    HeldModifiers heldModifiers() const override { return {}; }
    bool isOwnWindowFocused() const override { return ownWindowFocused && ownWindowFocused(); }
    // The portal does not tell: what focusedWindowApplication says, else empty.
    std::string focusedApplication() const override {
        return focusedWindowApplication ? focusedWindowApplication() : std::string();
    }

    bool canTypeText() const override { return canPostKeystrokes(); }
    // One keysym down and up per character (see TypedKeysyms).
    void typeText(std::string_view utf8) override;

    // True while a window of this process has the keyboard focus; empty
    // counts as false.
    std::function<bool()> ownWindowFocused;
    // The application whose window has the keyboard focus, where the desktop
    // tells it another way (empty: unknown).
    std::function<std::string()> focusedWindowApplication;

private:
    void connect(bool withToken);
    void sessionCreated(PortalResponse response, const std::string& session);
    void keyboardSelected(PortalResponse response);
    void started(PortalResponse response, const RemoteDesktopPortal::Started& started);
    // Taps Ctrl once on a session that has just started.
    void bringKeyboardIn();
    void refuse(const std::string& why);
    void sessionClosed();
    std::string storedToken() const;

    RemoteDesktopPortal& portal_;
    PreferencesStore& preferences_;
    DesktopDoors* doors_;
    State state_ = State::idle;
    std::string session_;
    bool withToken_ = false;
    // Answers that belong to an earlier attempt are ignored.
    unsigned attempt_ = 0;
    LifetimeToken<RemoteDesktopKeys> lifetime_{*this};
};

}  // namespace murmel
