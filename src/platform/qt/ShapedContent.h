#pragma once

#include <QRegion>
#include <functional>

namespace murmel {

// Content of an overlay panel that knows which of its pixels are opaque, so
// that a window without a compositing manager can be shaped to them without
// painting the content once more.
class ShapedContent {
public:
    virtual ~ShapedContent() = default;

    // The part of the widget (in its own coordinates) it last drew at least
    // half opaque.
    virtual QRegion opaqueRegion() const = 0;

    // Whether the window is shaped to the content (no compositing manager).
    // Shaped content draws only fully opaque and fully clear pixels, and
    // announces each new picture through onShapeChange before showing it.
    virtual void setShaped(bool shaped) = 0;

    // Called when the content showed new pixels without a Qt paint event
    // (drawn straight to the window), so that the panel can see whether a
    // compositing manager came or went.
    std::function<void()> onShown;
    // Called by shaped content with a new picture, before it is shown: the
    // window takes the new shape at once, so that shape and picture change
    // together.
    std::function<void()> onShapeChange;
};

}  // namespace murmel
