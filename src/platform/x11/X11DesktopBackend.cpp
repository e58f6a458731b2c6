#include "platform/x11/X11DesktopBackend.h"

#include <cstdlib>
#include <string>

#include "platform/x11/X11FramePresenter.h"
#include "platform/x11/X11GlobalKeyboard.h"
#include "platform/x11/X11NativeClipboard.h"
#include "platform/x11/X11OverlayHints.h"
#include "platform/x11/X11OwnKeystrokes.h"
#include "platform/x11/X11RecorderKeys.h"
#include "platform/x11/XTestKeySynthesizer.h"

// Xlib last: its macros (Bool, Status, …) break Qt's headers.
#include <X11/Xlib.h>

namespace murmel {
namespace {

std::string whyX11IsUnavailable() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return "DISPLAY is not set";
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return std::string("cannot open display \"") + name + "\"";
    }
    XCloseDisplay(display);
    return {};
}

DesktopBackend makeX11Backend(PreferencesStore& /*preferences*/) {
    DesktopBackend backend;
    // The paste keystroke we post is no key of the user's: the keyboard
    // monitors leave out what the synthesiser notes here.
    auto ownKeys = std::make_shared<X11OwnKeystrokes>();
    backend.keyboard = std::make_unique<X11GlobalKeyboard>(std::string(), ownKeys);
    backend.keys = std::make_unique<XTestKeySynthesizer>(ownKeys);
    backend.overlayHints = std::make_unique<X11OverlayHints>();
    backend.framePresenter = std::make_unique<X11FramePresenter>();
    backend.recorderKeyMap = &X11RecorderKeys::keyCode;
    backend.clipboard = std::make_unique<X11NativeClipboard>(
        "CLIPBOARD", X11NativeClipboard::underWaylandCompositor());
    backend.primarySelection = std::make_unique<X11NativeClipboard>("PRIMARY");
    return backend;
}

}  // namespace

DesktopBackendEntry x11DesktopBackend() {
    return {"x11", &whyX11IsUnavailable, "xcb", &makeX11Backend};
}

}  // namespace murmel
