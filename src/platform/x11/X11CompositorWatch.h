#pragma once

#include <QAbstractNativeEventFilter>
#include <chrono>
#include <cstdint>

struct xcb_connection_t;

namespace murmel {

// Whether a compositing manager runs on one screen: whether someone owns its
// _NET_WM_CM_S<screen> selection. The owner is asked once; after that the X
// server reports each change (XFixes selection events, read as they pass
// through Qt's event handling), so that asking costs nothing and a
// compositor that comes or goes is seen at once. A server that cannot report
// changes is asked again at most once a second.
class X11CompositorWatch final : public QAbstractNativeEventFilter {
public:
    // Watches `screen` of Qt's own X connection `connection`, whose root
    // window is `root`. Needs a QCoreApplication.
    X11CompositorWatch(xcb_connection_t* connection, int screen, std::uint32_t root);
    ~X11CompositorWatch() override;
    X11CompositorWatch(const X11CompositorWatch&) = delete;
    X11CompositorWatch& operator=(const X11CompositorWatch&) = delete;

    // False when the server cannot report changes (no XFixes).
    bool isTracking() const { return tracking_; }
    bool isCompositing();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // Asks the server who owns the selection, and waits for the answer.
    void askOwner();

    static constexpr std::chrono::seconds kRecheck{1};

    xcb_connection_t* connection_;
    std::chrono::steady_clock::time_point asked_;
    std::uint32_t selection_ = 0;
    std::uint8_t notifyEvent_ = 0;
    bool tracking_ = false;
    bool compositing_ = false;
};

}  // namespace murmel
