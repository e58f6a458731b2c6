#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/qt/OverlayWindowHints.h"
#include "platform/x11/InputShapeSchedule.h"

class QTimer;
struct _XDisplay;

namespace murmel {

class X11CompositorWatch;

// The X11 side of an overlay window, over Qt's own X connection: the window
// is on every desktop (_NET_WM_DESKTOP 0xFFFFFFFF) and marked sticky, above,
// and left out of task bars and pagers, for window managers that look at an
// unmanaged window's hints; whether a compositing manager runs is whether
// someone owns the _NET_WM_CM_S<screen> selection, which the X server
// reports as it changes (on a server that cannot, it is asked at most once a
// second). Without an X connection (another Qt platform) it does nothing and
// reports a compositor.
//
// Under XWayland, a Wayland compositor may honour the window's input shape
// only up to its next picture: mutter (43 at least) gives the whole surface
// the pointer again with each new buffer unless it has seen the input shape
// change since the buffer before. For such a compositor, `restateInputShape`
// has the window's input shape set anew, each time to a region other than the
// last (empty, or one pixel of the top row's first few: a corner that overlays
// leave clear), whenever it shows a picture and on the InputShapeSchedule
// after it, so that a change falls between any two of its buffers.
class X11OverlayHints final : public OverlayWindowHints {
public:
    explicit X11OverlayHints(bool restateInputShape = false);
    ~X11OverlayHints() override;
    X11OverlayHints(const X11OverlayHints&) = delete;
    X11OverlayHints& operator=(const X11OverlayHints&) = delete;

    void prepare(QWidget& window) override;
    void pictureShown(QWidget& window) override;
    bool isCompositing() override;

private:
    // How many input shapes follow one another before one comes again.
    static constexpr std::uint32_t kInputShapeCount = 8;

    // One overlay window's turns; its timer is a Qt child of the window.
    struct Restating {
        QPointer<QTimer> timer;
        std::uint32_t nextShape = 0;
        QElapsedTimer sincePicture;
    };
    void restate(QWidget& window, Restating& restating);

    // Qt's X connection, looked up once; null on another Qt platform.
    _XDisplay* display();

    bool restateInputShape_;
    std::optional<_XDisplay*> display_;
    std::unordered_map<const QWidget*, Restating> restating_;
    std::unique_ptr<X11CompositorWatch> compositorWatch_;  // made on first use
};

}  // namespace murmel
