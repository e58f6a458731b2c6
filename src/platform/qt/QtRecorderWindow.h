#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/RecorderWindow.h"

class QWidget;

namespace murmel {

// The recorder window as a small top-level Qt window (360 × 130, titled and
// closable, above ordinary windows, centred on the primary screen). While
// shown it is activated, holds the keyboard focus and grabs the keyboard, so
// that every key typed comes to it, whatever window manager or other window
// would otherwise take it, and goes no further than `onKey`. Key events become
// virtual key codes through the key map given at construction; the modifier
// flags are rebuilt from the modifier keys that went down since the window was
// shown, left and right told apart. Auto-repeats of modifier keys are dropped.
// Main thread; needs a QApplication.
class QtRecorderWindow final : public RecorderWindow {
public:
    // Maps a Qt key event's native scan code to a virtual key code; none for a
    // key without one.
    using KeyMap = std::function<std::optional<std::uint16_t>(std::uint32_t nativeScanCode)>;

    explicit QtRecorderWindow(KeyMap keyMap);
    ~QtRecorderWindow() override;
    QtRecorderWindow(const QtRecorderWindow&) = delete;
    QtRecorderWindow& operator=(const QtRecorderWindow&) = delete;

    void setWindowTitle(const std::string& text) override;
    void setTitleText(const std::string& text) override;
    void setDetailText(const std::string& text) override;
    void show() override;
    void hide() override;
    bool isVisible() const override;

    // For tests.
    QWidget& widget();
    std::string titleText() const;
    std::string detailText() const;
    // Whether the keyboard grab of the shown window is in place.
    bool hasKeyboardGrab() const;

private:
    class Window;
    std::unique_ptr<Window> window_;
};

}  // namespace murmel
