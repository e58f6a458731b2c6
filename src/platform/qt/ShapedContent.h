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

    // Called when the content showed new pixels without a Qt paint event
    // (drawn straight to the window), so that the shape can follow.
    std::function<void()> onShown;
};

}  // namespace murmel
