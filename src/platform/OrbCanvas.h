#pragma once

#include "orb/OrbFrame.h"

namespace murmel {

// The surface the orb is drawn on: it shows one frame at a time until the
// next one arrives. Coordinates in the frame are the view's own (points,
// origin at the bottom left, y up); the canvas maps them to its pixels.
// Main thread only.
class OrbCanvas {
public:
    virtual ~OrbCanvas() = default;

    // True when any part of the canvas can be seen: it and its window are
    // shown, the window is not minimised and not fully covered.
    virtual bool canBeSeen() const = 0;
    // The canvas size in points.
    virtual OrbViewSize viewSize() const = 0;
    // Pixels per point of the screen the canvas is on.
    virtual double pixelRatio() const = 0;
    // How the canvas can show pixels now; it may change while it runs (a
    // compositing manager starts or stops).
    virtual OrbRenderMode renderMode() const { return OrbRenderMode::translucent; }
    // Shows `frame` in place of the previous one.
    virtual void draw(const OrbFrame& frame) = 0;
};

}  // namespace murmel
