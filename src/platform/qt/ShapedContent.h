#pragma once

#include <QRegion>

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
};

}  // namespace murmel
