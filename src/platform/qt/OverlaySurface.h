#pragma once

#include <QRect>

#include "platform/qt/FramePresenter.h"

namespace murmel {

// A surface of the windowing system's own that shows an overlay panel in
// place of its Qt window, where a Qt window cannot be an overlay (Wayland).
// The panel's Qt window then stays off screen: the panel renders it into an
// image and presents that here, as the orb presents its frames. The surface
// remembers the latest frame, applies the opacity to its pixels, and never
// waits for the window system: a frame it cannot send yet replaces the one
// before. Supplied by a desktop backend. Main thread.
class OverlaySurface : public FramePresenter {
public:
    // Where the surface goes: Qt's virtual desktop coordinates, in logical
    // pixels, as the Qt window's geometry would be.
    virtual void setGeometry(const QRect& geometry) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isShown() const = 0;
    // Opacity from 0 to 1, applied to the pixels shown.
    virtual void setOpacity(double opacity) = 0;
};

}  // namespace murmel
