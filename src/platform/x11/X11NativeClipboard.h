#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/NativeClipboard.h"
#include "platform/x11/X11SelectionReader.h"

namespace murmel {

// A selection (CLIPBOARD, or PRIMARY) beside Qt's own handling of it: reads another
// owner's contents on a worker thread with its own X connection, and watches
// the selection requests that reach Qt's clipboard window before Qt answers
// them. Needs a QGuiApplication on the xcb platform (without one it reads
// nothing and sees no requests). Main thread.
class X11NativeClipboard final : public NativeClipboard, private QAbstractNativeEventFilter {
public:
    // `selection`: "CLIPBOARD" or "PRIMARY". `handedOnByCompositor`: the X
    // server is a Wayland compositor's XWayland.
    explicit X11NativeClipboard(const std::string& selection = "CLIPBOARD",
                                bool handedOnByCompositor = false);
    ~X11NativeClipboard() override;

    void read(std::function<void(SnapshotResult)> done) override;
    bool handedOnByCompositor() const override { return handedOnByCompositor_; }
    // Whether this process's X server is a Wayland compositor's XWayland.
    static bool underWaylandCompositor();

    // The limits of a read (tests make them small).
    X11SelectionReader reader;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    QObject context_;  // where results and requests are delivered
    std::atomic<bool> stop_{false};
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<Worker> workers_;
    std::uint32_t clipboardAtom_ = 0;
    std::uint32_t targetsAtom_ = 0;
    bool handedOnByCompositor_ = false;
    // Targets whose requests are not a read of the contents.
    std::vector<std::uint32_t> notReads_;
};

}  // namespace murmel
