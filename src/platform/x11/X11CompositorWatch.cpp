/*
 * Keeps one cached flag telling whether anyone owns the screen's compositing selection. The
 * constructor looks up the selection's atom, subscribes to owner changes where XFixes is present,
 * and asks for the current owner once. After that the flag is kept fresh in one of two ways,
 * chosen by tracking_: the native event filter updates it from XFixes events, or isCompositing
 * asks the server again when the last answer is old enough.
 */
#include "platform/x11/X11CompositorWatch.h"

#include <QCoreApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace murmel {
namespace {

// Replies from xcb are allocated with malloc and belong to the caller, hence free as the deleter.
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPointer<Reply> owned(Reply* reply) {
    // A null reply, as after a failed request, gives an empty pointer that tests false and frees
    // nothing.
    return {reply, &std::free};
}

}  // namespace

X11CompositorWatch::X11CompositorWatch(xcb_connection_t* connection, int screen, std::uint32_t root)
    : connection_(connection) {
    // Without a connection selection_ stays 0, so isCompositing answers false and never reaches
    // askOwner.
    if (connection == nullptr) {
        return;
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    // The 0 lets the server create the atom if nobody has yet, so the selection can be watched
    // before any compositor has started. The reply is collected further down.
    const auto atomCookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    const bool canTrack = xfixes != nullptr && xfixes->present;
    if (canTrack) {
        // The server takes no XFixes request from a client before it has
        // told the version it speaks.
        xcb_discard_reply(connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION,
                                                               XCB_XFIXES_MINOR_VERSION)
                                          .sequence);
    }
    const auto atom = owned(xcb_intern_atom_reply(connection, atomCookie, nullptr));
    if (!atom) {
        return;
    }
    selection_ = atom->atom;
    if (canTrack) {
        // Watching first, then asking: a change after the answer comes as
        // an event after it.
        notifyEvent_ = static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        xcb_xfixes_select_selection_input(
            connection, root, selection_,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    askOwner();
    // Without an application object no filter can be installed; tracking_ then stays false and
    // isCompositing falls back to asking.
    if (canTrack && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        tracking_ = true;
    }
}

X11CompositorWatch::~X11CompositorWatch() {
    if (tracking_ && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void X11CompositorWatch::askOwner() {
    const auto owner = owned(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
    // A failed request counts as no compositor.
    compositing_ = owner && owner->owner != XCB_NONE;
    asked_ = std::chrono::steady_clock::now();
}

bool X11CompositorWatch::isCompositing() {
    // With kRecheck at one second, an answer 0.4 s old is returned as it is; one 1.2 s old is
    // renewed first, which waits for the server.
    if (!tracking_ && selection_ != 0 && std::chrono::steady_clock::now() - asked_ >= kRecheck) {
        askOwner();
    }
    return compositing_;
}

bool X11CompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message,
                                           qintptr* /*result*/) {
    if (!tracking_ || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events that a client sent with SendEvent; the type is in the lower
    // seven.
    if ((event->response_type & 0x7f) != notifyEvent_) {
        return false;
    }
    const auto* notify = static_cast<const xcb_xfixes_selection_notify_event_t*>(message);
    if (notify->selection == selection_) {
        // The new owner: none when the compositor gave the selection up,
        // quit or lost its window.
        compositing_ = notify->owner != XCB_NONE;
    }
    return false;  // Qt watches the same selection
}

}  // namespace murmel
