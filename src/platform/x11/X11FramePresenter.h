#pragma once

#include <cstdint>
#include <memory>

#include "platform/qt/FramePresenter.h"

namespace murmel {

// Puts frames into a window with the MIT shared-memory extension over Qt's
// own X connection: the pixels are copied into one of a few shared segments
// used in turn, and the server reads them from there, without a trip through
// the socket and without waiting for the server. Every second frame is
// followed by a request the server answers; a segment is written again only
// once such an answer has come for a request made after its last frame
// (checked without blocking). If no segment is free, or the server or window
// does not suit, the frame is declined.
class X11FramePresenter final : public FramePresenter {
public:
    X11FramePresenter();
    ~X11FramePresenter() override;
    X11FramePresenter(const X11FramePresenter&) = delete;
    X11FramePresenter& operator=(const X11FramePresenter&) = delete;

    bool present(WId window, const QImage& image, const QRect& area, const QPoint& origin) override;
    void reshapeBeforeNextFrame(WId window) override;

    // Frames sent so far, for tests and diagnostics.
    std::uint64_t presentedCount() const { return presented_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::uint64_t presented_ = 0;
};

}  // namespace murmel
