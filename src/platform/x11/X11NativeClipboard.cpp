/*
 * Reads an X11 selection off the main thread and reports when other clients ask Qt for its
 * contents. The constructor interns the atoms that the event filter later compares with, then
 * installs the filter on the application. Each read runs on its own worker thread, and both its
 * result and the filter's reports come back as queued calls on one context object, so callbacks
 * run from the event loop. The destructor stops and joins the workers, which use this object's
 * stop flag.
 */
#include "platform/x11/X11NativeClipboard.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/qt/QtPasteboard.h"

namespace murmel {
namespace {

xcb_connection_t* qtConnection() {
    auto* x11 =
        qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

}  // namespace

X11NativeClipboard::X11NativeClipboard(const std::string& selection, bool handedOnByCompositor)
    : handedOnByCompositor_(handedOnByCompositor) {
    reader.selection = selection;
    xcb_connection_t* connection = qtConnection();
    if (connection == nullptr) {
        return;
    }
    // Questions about the contents, not reads of them; and the marker that
    // clipboard managers read to leave an entry out of their history.
    const std::vector<std::string_view> names{selection,      "TARGETS",
                                              "TIMESTAMP",    "MULTIPLE",
                                              "SAVE_TARGETS", QtPasteboard::kManagerHintFormat};
    // All requests go out before the first reply is awaited, so the six names cost about one round
    // trip instead of six.
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (auto name : names) {
        cookies.push_back(
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()));
    }
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, cookies[i], nullptr), &std::free);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        // Relies on the selection being first in the list. TARGETS lands in the not-reads as well
        // as in its own field, which is why the filter tests for it first.
        if (i == 0) {
            clipboardAtom_ = atom;
        } else {
            notReads_.push_back(atom);
        }
        if (names[i] == "TARGETS") {
            targetsAtom_ = atom;
        }
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

bool X11NativeClipboard::underWaylandCompositor() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

X11NativeClipboard::~X11NativeClipboard() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    // Set before joining, since a running read is handed this flag; the joins must end before the
    // members that the threads use are destroyed.
    stop_ = true;
    for (auto& worker : workers_) {
        worker.thread.join();
    }
}

void X11NativeClipboard::read(std::function<void(SnapshotResult)> done) {
    // Workers that have finished are joined here, so that they do not pile up.
    std::erase_if(workers_, [](Worker& worker) {
        if (!*worker.finished) {
            return false;
        }
        worker.thread.join();
        return true;
    });
    auto shared = std::make_shared<std::function<void(SnapshotResult)>>(std::move(done));
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The reader is copied into the thread, so limits changed later apply only to later reads.
    std::thread thread([this, shared, finished, reader = reader] {
        auto result = std::make_shared<SnapshotResult>(reader.read(stop_));
        // Delivered through the context: dropped when it is gone.
        QMetaObject::invokeMethod(
            &context_, [shared, result] { (*shared)(std::move(*result)); }, Qt::QueuedConnection);
        *finished = true;
    });
    workers_.push_back(Worker{std::move(thread), finished});
}

bool X11NativeClipboard::nativeEventFilter(const QByteArray& eventType, void* message,
                                           qintptr* /*result*/) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off before comparing.
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) {
        return false;
    }
    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
    if (request->selection != clipboardAtom_) {
        return false;
    }
    // A request for TARGETS reports a formats request, TIMESTAMP reports nothing, and a target
    // outside the list, such as UTF8_STRING, reports a data request.
    const bool formats = request->target == targetsAtom_;
    if (!formats &&
        std::find(notReads_.begin(), notReads_.end(), request->target) != notReads_.end()) {
        return false;
    }
    // Qt answers it right after this filter: report it once that is done, so
    // that nothing reacting to it changes the contents being sent.
    QMetaObject::invokeMethod(
        &context_,
        [this, formats] {
            // Chosen when the queued call runs, so a handler replaced in the meantime is the one
            // called.
            const std::function<void()>& report = formats ? onFormatsRequest : onDataRequest;
            if (report) {
                report();
            }
        },
        Qt::QueuedConnection);
    return false;
}

}  // namespace murmel
