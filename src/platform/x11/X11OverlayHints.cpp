#include "platform/x11/X11OverlayHints.h"

// Qt before Xlib: Xlib's macros (Bool, Status, …) break Qt's headers.
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include "platform/x11/X11CompositorWatch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace murmel {
namespace {

QNativeInterface::QX11Application* qtX11() {
    return qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

Display* qtDisplay() {
    auto* x11 = qtX11();
    return x11 ? x11->display() : nullptr;
}

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

}  // namespace

X11OverlayHints::X11OverlayHints(bool restateInputShape) : restateInputShape_(restateInputShape) {}

X11OverlayHints::~X11OverlayHints() = default;

Display* X11OverlayHints::display() {
    // With every picture: the lookup through Qt's native interface costs more
    // than the request itself.
    if (!display_) {
        display_ = qtDisplay();
    }
    return *display_;
}

void X11OverlayHints::prepare(QWidget& window) {
    Display* display = this->display();
    if (!display) {
        return;
    }
    const auto id = static_cast<::Window>(window.winId());

    const unsigned long allDesktops = 0xFFFFFFFF;
    XChangeProperty(display, id, atom(display, "_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&allDesktops), 1);

    // Qt adds its own states to these when it maps the window.
    const Atom states[] = {
        atom(display, "_NET_WM_STATE_STICKY"),
        atom(display, "_NET_WM_STATE_SKIP_TASKBAR"),
        atom(display, "_NET_WM_STATE_SKIP_PAGER"),
        atom(display, "_NET_WM_STATE_ABOVE"),
    };
    XChangeProperty(display, id, atom(display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), std::size(states));
    XFlush(display);
}

void X11OverlayHints::pictureShown(QWidget& window) {
    if (!restateInputShape_ || !display()) {
        return;
    }
    Restating& restating = restating_[&window];
    restating.sincePicture.start();
    restate(window, restating);
    if (!restating.timer) {
        restating.timer = new QTimer(&window);  // a Qt child of the window
        restating.timer->setTimerType(Qt::PreciseTimer);
        restating.timer->setSingleShot(true);
        QObject::connect(restating.timer, &QTimer::timeout, &window, [this, &window] {
            Restating& current = restating_[&window];
            const auto next = InputShapeSchedule::turn(
                InputShapeSchedule::Milliseconds(current.sincePicture.elapsed()));
            if (!window.isVisible() || !next) {
                return;
            }
            restate(window, current);
            current.timer->start(*next);
        });
    }
    restating.timer->start(InputShapeSchedule::kAfterPicture);
}

void X11OverlayHints::restate(QWidget& window, Restating& restating) {
    Display* display = this->display();
    // The shapes take turns: whichever the compositor reads next differs
    // from the one it read before.
    const std::uint32_t shape = restating.nextShape;
    restating.nextShape = (shape + 1) % kInputShapeCount;
    XRectangle pixel{static_cast<short>(shape == 0 ? 0 : shape - 1), 0, 1, 1};
    XShapeCombineRectangles(display, static_cast<::Window>(window.winId()), ShapeInput, 0, 0,
                            &pixel, shape == 0 ? 0 : 1, ShapeSet, Unsorted);
    XFlush(display);
}

bool X11OverlayHints::isCompositing() {
    // Asked with every frame: once the watch runs, nothing else is looked up.
    if (compositorWatch_) {
        return compositorWatch_->isCompositing();
    }
    Display* display = this->display();
    if (!display) {
        return true;
    }
    const int screen = DefaultScreen(display);
    compositorWatch_ = std::make_unique<X11CompositorWatch>(
        qtX11()->connection(), screen, static_cast<std::uint32_t>(RootWindow(display, screen)));
    return compositorWatch_->isCompositing();
}

}  // namespace murmel
