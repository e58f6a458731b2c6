#include <QByteArray>
#include <QtGlobal>

#include "platform/DesktopBackend.h"
#include "platform/x11/X11FramePresenter.h"
#include "platform/x11/X11GlobalKeyboard.h"
#include "platform/x11/X11NativeClipboard.h"
#include "platform/x11/X11OverlayHints.h"
#include "platform/x11/X11OwnKeystrokes.h"
#include "platform/x11/X11RecorderKeys.h"
#include "platform/x11/XTestKeySynthesizer.h"

namespace murmel {

void prepareDesktopBackend() {
    // Our keyboard layer speaks X11; on a Wayland session Qt must use XWayland
    // so that its windows and clipboard share that connection's world.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArray("xcb"));
    }
}

DesktopBackend makeDesktopBackend() {
    DesktopBackend backend;
    // The paste keystroke we post is no key of the user's: the keyboard
    // monitors leave out what the synthesiser notes here.
    auto ownKeys = std::make_shared<X11OwnKeystrokes>();
    backend.keyboard = std::make_unique<X11GlobalKeyboard>(std::string(), ownKeys);
    backend.keys = std::make_unique<XTestKeySynthesizer>(ownKeys);
    backend.overlayHints = std::make_unique<X11OverlayHints>();
    backend.framePresenter = std::make_unique<X11FramePresenter>();
    backend.recorderKeyMap = &X11RecorderKeys::keyCode;
    backend.clipboard = std::make_unique<X11NativeClipboard>();
    return backend;
}

}  // namespace murmel
