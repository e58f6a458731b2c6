#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/GlobalKeyboard.h"
#include "platform/KeySynthesizer.h"
#include "platform/Pasteboard.h"
#include "platform/PreferencesStore.h"
#include "platform/TextTyper.h"
#include "platform/qt/FramePresenter.h"
#include "platform/qt/NativeClipboard.h"
#include "platform/qt/OverlaySurface.h"
#include "platform/qt/OverlayWindowHints.h"
#include "portal/DesktopDoors.h"

namespace murmel {

// The services that depend on the windowing system, as one desktop backend
// (X11, the dummy that does nothing, …) provides them.
struct DesktopBackend {
    // What the services below lean on (the portals' D-Bus objects, …): goes
    // after them. May be none.
    std::shared_ptr<void> support;
    // What the desktop keeps closed to Murmel (none: a desktop without doors).
    // The services below report to it: it goes after them.
    std::unique_ptr<DesktopDoors> doors;
    std::unique_ptr<GlobalKeyboard> keyboard;
    std::unique_ptr<KeySynthesizer> keys;
    // What makes a frameless Qt window a floating overlay on this system.
    std::unique_ptr<OverlayWindowHints> overlayHints;
    // Makes the surface an overlay panel is shown on where a Qt window cannot
    // be an overlay, named for the compositor's rules ("murmel-orb"); none:
    // panels are Qt windows.
    std::function<std::unique_ptr<OverlaySurface>(const std::string& name)> makeOverlaySurface;
    // Sends the orb's frames straight to its window (none: Qt paints them).
    std::unique_ptr<FramePresenter> framePresenter;
    // Reads other applications' clipboards without blocking and sees reads of
    // ours (none: Qt's clipboard alone).
    std::unique_ptr<NativeClipboard> clipboard;
    // The whole clipboard, where the backend speaks to it itself (Wayland);
    // none: Qt's clipboard, with `clipboard` beside it.
    std::unique_ptr<Pasteboard> pasteboard;
    // The same for the primary selection, which terminals paste (none: the
    // primary selection is left alone).
    std::unique_ptr<NativeClipboard> primarySelection;
    // The whole primary selection, where the backend speaks to it itself
    // (Wayland); none: Qt's, with `primarySelection` beside it.
    std::unique_ptr<Pasteboard> primaryPasteboard;
    // The virtual key code of a key typed into one of our windows, from the
    // toolkit's native scan code: the same table as the global keyboard's.
    std::function<std::optional<std::uint16_t>(std::uint32_t nativeScanCode)> recorderKeyMap;
    // Types texts instead of pasting them, where the desktop offers no
    // clipboard (none: texts are pasted). Points into one of the services above.
    TextTyper* typer = nullptr;
};

// A desktop backend linked into the program: its name, whether it can run
// here, and how to build it. The program picks one when it starts.
struct DesktopBackendEntry {
    std::string name;  // such as "x11"; what MURMEL_BACKEND names
    // Why the backend cannot run here, empty when it can. Asked before the
    // application object exists.
    std::function<std::string()> whyUnavailable;
    // The Qt platform plugin the backend's windows and clipboard must use
    // ("xcb"), set unless the user chose one; empty: Qt's own choice.
    std::string qtPlatform;
    // Builds the services, once the application object exists. Backends that
    // remember what the desktop granted keep it in `preferences`, which
    // outlives them.
    std::function<DesktopBackend(PreferencesStore& preferences)> make;
};

}  // namespace murmel
