#pragma once

#include "platform/qt/OverlayWindowHints.h"

namespace murmel {

// The X11 side of an overlay window, over Qt's own X connection: the window
// is on every desktop (_NET_WM_DESKTOP 0xFFFFFFFF) and marked sticky, above,
// and left out of task bars and pagers, for window managers that look at an
// unmanaged window's hints; whether a compositing manager runs is whether
// someone owns the _NET_WM_CM_S<screen> selection. Without an X connection
// (another Qt platform) it does nothing and reports a compositor.
class X11OverlayHints final : public OverlayWindowHints {
public:
    void prepare(QWidget& window) override;
    bool isCompositing() override;
};

}  // namespace murmel
