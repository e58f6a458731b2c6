#pragma once

#include <cstdint>

#include "platform/qt/OverlayWindowHints.h"

namespace murmel {

// The X11 side of an overlay window, over Qt's own X connection: the window
// is on every desktop (_NET_WM_DESKTOP 0xFFFFFFFF) and marked sticky, above,
// and left out of task bars and pagers, for window managers that look at an
// unmanaged window's hints; whether a compositing manager runs is whether
// someone owns the _NET_WM_CM_S<screen> selection. Without an X connection
// (another Qt platform) it does nothing and reports a compositor.
//
// Under XWayland, a Wayland compositor may take the window's input shape into
// account only up to its next picture: mutter (43 at least) gives the whole
// surface the pointer again with every new buffer unless it has seen the input
// shape change since the one before. For such a compositor, `restateInputShape`
// has the window's input shape set anew with every picture it shows, each time
// to a region other than the last: empty, or one pixel of the top row's first
// few (a corner that overlays leave clear), which the pointer cannot hit in
// practice.
class X11OverlayHints final : public OverlayWindowHints {
public:
    explicit X11OverlayHints(bool restateInputShape = false)
        : restateInputShape_(restateInputShape) {}

    void prepare(QWidget& window) override;
    void pictureShown(QWidget& window) override;
    bool isCompositing() override;

    // How many input shapes follow one another before one comes again.
    static constexpr std::uint32_t kInputShapeCount = 8;

private:
    bool restateInputShape_;
    std::uint32_t nextInputShape_ = 0;
};

}  // namespace murmel
