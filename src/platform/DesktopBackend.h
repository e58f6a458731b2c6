#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/GlobalKeyboard.h"
#include "platform/KeySynthesizer.h"
#include "platform/qt/FramePresenter.h"
#include "platform/qt/NativeClipboard.h"
#include "platform/qt/QtOverlayPanel.h"

namespace murmel {

// The services that depend on the windowing system. The build picks the one
// implementation (X11, or the dummy that does nothing) that is linked in.
struct DesktopBackend {
    std::unique_ptr<GlobalKeyboard> keyboard;
    std::unique_ptr<KeySynthesizer> keys;
    // What makes a frameless Qt window a floating overlay on this system.
    std::unique_ptr<OverlayWindowHints> overlayHints;
    // Sends the orb's frames straight to its window (none: Qt paints them).
    std::unique_ptr<FramePresenter> framePresenter;
    // The virtual key code of a key typed into one of our windows, from the
    // toolkit's native scan code: the same table as the global keyboard's.
    std::function<std::optional<std::uint16_t>(std::uint32_t nativeScanCode)> recorderKeyMap;
    // Reads other applications' clipboards without blocking and sees reads of
    // ours (none: Qt's clipboard alone).
    std::unique_ptr<NativeClipboard> clipboard;
};

// Called before the application object exists: lets the backend choose the
// toolkit's platform plugin it needs.
void prepareDesktopBackend();

// Called once the application object exists.
DesktopBackend makeDesktopBackend();

}  // namespace murmel
