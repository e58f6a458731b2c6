#pragma once

class QWidget;

namespace murmel {

// What the windowing system adds to a frameless Qt window to make it an
// overlay, beyond what Qt's window flags say. Supplied by a desktop backend;
// without one the panel relies on Qt alone and assumes translucent windows
// are blended.
class OverlayWindowHints {
public:
    virtual ~OverlayWindowHints() = default;
    // Called once, after the native window is made and before it is first
    // shown: on every desktop, not in task bars or pagers, …
    virtual void prepare(QWidget& window) = 0;
    // Called each time new pixels reach the shown window: a Qt paint, or a
    // frame put straight into the window.
    virtual void pictureShown(QWidget& window) = 0;
    // True while a compositing manager blends translucent windows with what is
    // below them. Without one, only a window's shape can let the desktop show
    // through. Asked with every picture of a shaped window: must not wait
    // for the window system.
    virtual bool isCompositing() = 0;
};

}  // namespace murmel
