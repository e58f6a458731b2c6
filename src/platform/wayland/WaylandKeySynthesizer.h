#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "platform/KeySynthesizer.h"

struct zwp_virtual_keyboard_v1;

namespace murmel {

class WaylandConnection;
class WaylandToplevels;

// Keystrokes through a virtual keyboard of the compositor
// (zwp_virtual_keyboard_v1), created once with a keymap of our own: the keys
// posted type what that keymap says whatever layout the user's keyboard has.
// A compositor takes the first keys only some time after the keymap arrived,
// so the keyboard is ready after a round trip and a short settling time; a
// paste asked for before then is posted once it is ready. The focused window
// is known from the compositor's list of windows, where it offers one. Main
// thread.
class WaylandKeySynthesizer final : public KeySynthesizer {
public:
    // The application id this program's windows carry.
    static constexpr const char* kOwnApplicationId = "org.murmel.Murmel";
    static constexpr std::chrono::milliseconds kSettleTime{200};

    // Reads the connection from the Qt loop (startReading).
    explicit WaylandKeySynthesizer(std::shared_ptr<WaylandConnection> connection);
    ~WaylandKeySynthesizer() override;
    WaylandKeySynthesizer(const WaylandKeySynthesizer&) = delete;
    WaylandKeySynthesizer& operator=(const WaylandKeySynthesizer&) = delete;

    // True from the start when the compositor offers a virtual keyboard (the
    // keys wait for it to be ready), until the connection breaks.
    bool canPostKeystrokes() const override;
    void postPaste(PasteChord chord) override;
    // The active window's application id, from the compositor's list of
    // windows; empty where it keeps that list to itself.
    std::string focusedApplication() const override;
    // Nothing: a Wayland client learns the keyboard's state only while one of
    // its own windows has the focus, and then the user is not pasting into
    // another application.
    HeldModifiers heldModifiers() const override { return {}; }
    // True while one of our Qt windows has the keyboard focus, or the active
    // window carries our application id.
    bool isOwnWindowFocused() const override;

    // True once keys are taken (tests wait for it).
    bool isReady() const { return state_ == State::ready; }

private:
    enum class State { unavailable, starting, settling, ready };

    bool uploadKeymap();
    void becomeReady();
    void post(PasteChord chord);
    void key(std::uint32_t evdevCode, bool pressed);
    void modifiers(std::uint32_t depressed);

    std::shared_ptr<WaylandConnection> connection_;
    std::unique_ptr<WaylandToplevels> toplevels_;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    State state_ = State::unavailable;
    QObject context_;  // scope of the round trip's callback
    QTimer settleTimer_;
    std::vector<PasteChord> waiting_;

    // The keys and modifier bits of our keymap.
    std::uint32_t controlKey_ = 0;
    std::uint32_t shiftKey_ = 0;
    std::uint32_t vKey_ = 0;
    std::uint32_t controlMask_ = 0;
    std::uint32_t shiftMask_ = 0;
};

}  // namespace murmel
