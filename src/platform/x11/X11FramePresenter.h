#pragma once

#include <cstdint>
#include <memory>

#include "platform/qt/FramePresenter.h"

namespace murmel {

// Puts frames into a window with the MIT shared-memory extension over Qt's
// own X connection: the pixels are copied into one of two shared segments
// and the server reads them from there, without a trip through the socket
// and without waiting for the server. A segment is written again only once
// the server has answered a request made after its last frame (checked
// without blocking); if neither segment is free, or the server or window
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
