#pragma once

#include "platform/Clock.h"
#include "platform/Geometry.h"

namespace murmel {

// A small borderless window that floats above ordinary windows on every
// desktop, never takes the keyboard focus, never activates the application and
// lets every click fall through to the windows below. Its background is clear:
// only what its content draws is seen. Made hidden, 100 × 100 points at the
// origin unless its maker says otherwise. Main thread only.
class OverlayPanel {
public:
    virtual ~OverlayPanel() = default;

    // The window's frame in desktop coordinates (origin bottom left, y up).
    virtual Rect frame() const = 0;
    // Moves and resizes the window in one step and redraws it at once; the
    // content follows the new size.
    virtual void setFrame(const Rect& frame) = 0;

    // Shows the window above ordinary windows (raising it when it is already
    // shown) without activating the application or taking the focus.
    virtual void showWithoutActivating() = 0;
    // Removes the window from the screen.
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;

    // Opacity from 0 (invisible) to 1. While a fade runs this reads the value
    // the fade is heading for.
    virtual double alpha() const = 0;
    // Sets the opacity at once, stopping any running fade.
    virtual void setAlpha(double alpha) = 0;
    // Fades the opacity to `target` over `duration`, replacing a running fade.
    // The window stays on screen, also at opacity 0.
    virtual void animateAlpha(double target, Seconds duration) = 0;
};

}  // namespace murmel
