#pragma once

#include <qwindowdefs.h>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <optional>

namespace murmel {

// Sends finished frames straight to a window, bypassing the toolkit's paint
// cycle, for a widget that redraws many times a second. Supplied by a backend
// of the windowing system; where there is none, or it declines a frame, the
// widget paints the usual way. Main thread.
class FramePresenter {
public:
    virtual ~FramePresenter() = default;

    // Shows the pixels `area` of `image` (premultiplied ARGB) in the native
    // window `window`, with the image's top-left pixel at `origin` in the
    // window's pixels. Never waits for the window system. False when the
    // frame was not sent: then the caller must paint it itself.
    virtual bool present(WId window, const QImage& image, const QRect& area,
                         const QPoint& origin) = 0;

    // Announces that the native window `window` takes a new shape right
    // after this call, and that the next frame presented to it fills
    // whatever the new shape uncovers: the window system need not ask for
    // those parts to be drawn again, which would wake the program a second
    // time for every frame of a shaped window. The next present ends it,
    // whether it takes the frame or not.
    virtual void reshapeBeforeNextFrame(WId window) { static_cast<void>(window); }

    // Where the presenter shows frames on a surface of its own instead of in
    // the window: whether that surface is on screen. None: the window's own
    // state says whether the frames can be seen.
    virtual std::optional<bool> surfaceVisible() const { return std::nullopt; }
};

}  // namespace murmel
