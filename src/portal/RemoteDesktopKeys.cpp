#include "portal/RemoteDesktopKeys.h"

#include <variant>

#include "log/Log.h"
#include "portal/TypedKeysyms.h"

namespace murmel {

RemoteDesktopKeys::RemoteDesktopKeys(RemoteDesktopPortal& portal, PreferencesStore& preferences,
                                     DesktopDoors* doors)
    : portal_(portal), preferences_(preferences), doors_(doors) {
    portal_.onSessionClosed = lifetime_.guard(&RemoteDesktopKeys::sessionClosed);
    if (doors_ != nullptr) {
        doors_->onKeysWanted = lifetime_.guard(&RemoteDesktopKeys::want);
    }
}

RemoteDesktopKeys::~RemoteDesktopKeys() {
    portal_.onSessionClosed = nullptr;
    if (doors_ != nullptr) {
        doors_->onKeysWanted = nullptr;
    }
    if (!session_.empty()) {
        portal_.closeSession(session_);
    }
}

std::string RemoteDesktopKeys::storedToken() const {
    auto value = preferences_.value(kTokenKey);
    if (!value) {
        return {};
    }
    const auto* text = std::get_if<std::string>(&*value);
    return text != nullptr ? *text : std::string();
}

void RemoteDesktopKeys::startIfRemembered() {
    if (state_ == State::idle && !storedToken().empty()) {
        connect(true);
    }
}

void RemoteDesktopKeys::want() {
    if (state_ == State::idle) {
        connect(!storedToken().empty());
    }
}

void RemoteDesktopKeys::connect(bool withToken) {
    state_ = State::connecting;
    withToken_ = withToken;
    const unsigned attempt = ++attempt_;
    portal_.createSession(lifetime_.guard(
        [attempt](RemoteDesktopKeys& self, PortalResponse response, const std::string& session) {
            if (self.attempt_ == attempt) {
                self.sessionCreated(response, session);
            } else if (response == PortalResponse::success) {
                self.portal_.closeSession(session);
            }
        }));
}

void RemoteDesktopKeys::sessionCreated(PortalResponse response, const std::string& session) {
    if (response != PortalResponse::success) {
        refuse(
            "the desktop offers no remote keyboard (RemoteDesktop portal): text stays on the "
            "clipboard");
        return;
    }
    session_ = session;
    const unsigned attempt = attempt_;
    portal_.selectKeyboard(
        session_, withToken_ ? storedToken() : std::string(),
        lifetime_.guard([attempt](RemoteDesktopKeys& self, PortalResponse response) {
            if (self.attempt_ == attempt) {
                self.keyboardSelected(response);
            }
        }));
}

void RemoteDesktopKeys::keyboardSelected(PortalResponse response) {
    if (response != PortalResponse::success) {
        refuse("the desktop refused a remote keyboard: text stays on the clipboard");
        return;
    }
    const unsigned attempt = attempt_;
    portal_.start(session_,
                  lifetime_.guard([attempt](RemoteDesktopKeys& self, PortalResponse response,
                                            const RemoteDesktopPortal::Started& started) {
                      if (self.attempt_ == attempt) {
                          self.started(response, started);
                      }
                  }));
}

void RemoteDesktopKeys::started(PortalResponse response,
                                const RemoteDesktopPortal::Started& started) {
    if (response == PortalResponse::success && started.keyboard) {
        state_ = State::ready;
        if (!started.restoreToken.empty()) {
            preferences_.setValue(kTokenKey, started.restoreToken);
        }
        Log::info("remote keyboard granted");
        bringKeyboardIn();
        if (doors_ != nullptr) {
            doors_->opened(DesktopDoors::Door::keys);
        }
        return;
    }
    if (withToken_) {
        // The remembered consent no longer holds (revoked, or the desktop
        // forgot it): forget the token and ask the user.
        Log::info("remembered remote keyboard consent not taken: asking again");
        preferences_.removeValue(kTokenKey);
        portal_.closeSession(session_);
        session_.clear();
        connect(false);
        return;
    }
    refuse(response == PortalResponse::cancelled
               ? "permission to send keys not given: text stays on the clipboard"
               : "the desktop did not grant a remote keyboard: text stays on the clipboard");
}

void RemoteDesktopKeys::bringKeyboardIn() {
    // GNOME's compositor (mutter 43 at least) adds a session's keyboard to
    // the seat only with the session's first key. Where the seat had no
    // keyboard before (a headless or remote-only desktop), windows take the
    // keyboard only once the seat announces it, after that first key has gone
    // nowhere: the first key of a paste or text would be lost. A lone Ctrl
    // tap brings the keyboard in now, well before the first real key (a text
    // comes no earlier than the next dictation). Not Shift: input methods
    // switch their mode on a lone Shift; nothing acts on a lone Ctrl unless
    // the user asked for it (GNOME's "locate pointer").
    // The portal sends key events in order.
    portal_.keycode(session_, kLeftCtrl, true);
    portal_.keycode(session_, kLeftCtrl, false);
}

void RemoteDesktopKeys::refuse(const std::string& why) {
    state_ = State::refused;
    if (!session_.empty()) {
        portal_.closeSession(session_);
        session_.clear();
    }
    if (doors_ != nullptr) {
        doors_->closed(DesktopDoors::Door::keys, why);
    } else {
        Log::warning(why);
    }
}

void RemoteDesktopKeys::sessionClosed() {
    if (state_ != State::ready && state_ != State::connecting) {
        return;
    }
    // The user or the desktop ended it; the next paste asks again (with the
    // token, when one is kept, nobody is asked).
    Log::info("remote keyboard session ended by the desktop");
    session_.clear();
    ++attempt_;
    state_ = State::idle;
}

void RemoteDesktopKeys::postPaste(PasteChord chord) {
    if (state_ != State::ready) {
        return;
    }
    const bool shift = chord == PasteChord::controlShiftV;
    portal_.keycode(session_, kLeftCtrl, true);
    if (shift) {
        portal_.keycode(session_, kLeftShift, true);
    }
    portal_.keycode(session_, kV, true);
    portal_.keycode(session_, kV, false);
    if (shift) {
        portal_.keycode(session_, kLeftShift, false);
    }
    portal_.keycode(session_, kLeftCtrl, false);
}

void RemoteDesktopKeys::typeText(std::string_view utf8) {
    if (state_ != State::ready) {
        return;
    }
    const TypedKeysyms typed = TypedKeysyms::of(utf8);
    Log::info("typing " + std::to_string(typed.keysyms.size()) + " keys");
    for (std::uint32_t keysym : typed.keysyms) {
        portal_.keysym(session_, keysym, true);
        portal_.keysym(session_, keysym, false);
    }
    if (typed.skipped > 0) {
        Log::warning(std::to_string(typed.skipped) +
                     " control characters of the dictated text cannot be typed: left out");
    }
}

}  // namespace murmel
