#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/GlobalKeyboard.h"
#include "platform/sway/SwayIpcConnection.h"

namespace murmel {

// The global keyboard on sway: no monitors (a Wayland client sees no keys of
// other clients); the hot key and Escape are key bindings that Murmel adds
// through sway's IPC socket, each a `nop` command with a marker of ours, seen
// in the binding events it subscribes to. The hot key is a press binding and a
// --release twin. Bindings that a configuration reload drops are made again;
// the destructor removes them (its connection stays until sway has answered,
// or until the process ends). Main thread only.
class SwayGlobalKeyboard final : public GlobalKeyboard {
public:
    explicit SwayGlobalKeyboard(const QString& socketPath);
    ~SwayGlobalKeyboard() override;
    SwayGlobalKeyboard(const SwayGlobalKeyboard&) = delete;
    SwayGlobalKeyboard& operator=(const SwayGlobalKeyboard&) = delete;

    // The keyboard of the sway named by SWAYSOCK; none when it is not set.
    static std::unique_ptr<SwayGlobalKeyboard> fromEnvironment();

    bool startMonitoring(KeyHandler onModifiersChanged, KeyHandler onKeyDown) override;
    HotKeyStatus registerHotKey(std::uint16_t keyCode, std::uint32_t hotKeyModifiers,
                                std::function<void()> onPressed,
                                std::function<void()> onReleased) override;
    void unregisterHotKey() override;
    void setEscapeHandler(std::function<void()> onEscape) override;

    // Every command sent so far has been answered (tests wait for this).
    bool isIdle() const { return ipc_->isIdle(); }

private:
    void bindHotKey();
    void bindEscape();
    void run(const std::string& command, std::string what);
    void eventArrived(const SwayIpcMessage& message);

    // Outlives the keyboard until its last commands are answered (closeWhenIdle).
    std::unique_ptr<SwayIpcConnection> ipc_;
    std::optional<std::string> hotKeyCombo_;  // the combo bound now
    std::function<void()> onPressed_;
    std::function<void()> onReleased_;
    std::function<void()> onEscape_;
};

}  // namespace murmel
