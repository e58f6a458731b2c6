// murmel-test-clipboard-manager: a minimal clipboard manager for desktop
// tests, as desktops run one: it owns the CLIPBOARD_MANAGER selection and,
// when an application that owns the clipboard asks it to SAVE_TARGETS before
// it quits, copies every target of the clipboard, takes the clipboard over and
// serves the copy. Prints "ready" once it is the manager and "saved N" after
// each hand-over (N targets). Runs until it is terminated. Plain XCB, no
// toolkit, small transfers only (no incremental ones).
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// XCB hands out replies and events from malloc, so they must be released with free, not delete.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// One clipboard target as it was read from a window property. `format` is the unit size in bits
// (8, 16 or 32), while `bytes` is the raw data whatever the unit.
struct Data {
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 8;
    std::string bytes;
};

// Set once at the start of `main` and used by all the helpers. The one window both receives
// converted data and owns the selections.
xcb_connection_t* connection = nullptr;
xcb_window_t window = XCB_NONE;

// Creates the atom if the server does not have it yet; XCB_NONE when the request fails.
xcb_atom_t atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

// The flush matters when stdout is a pipe: the line would otherwise sit in the buffer while a test
// waits for it.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Waits for the owner's answer to one conversion into our window.
bool convert(xcb_atom_t selection, xcb_atom_t target, xcb_atom_t property, Data& out) {
    // The same property is reused for every target, so an old value is removed before the next
    // conversion.
    xcb_delete_property(connection, window, property);
    xcb_convert_selection(connection, window, selection, target, property, XCB_CURRENT_TIME);
    // The request must leave the output buffer before the wait below, or the owner would never see
    // it.
    xcb_flush(connection);
    while (true) {
        pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
        // The queue is checked before sleeping because XCB may already have read the event, and
        // then the socket would not become readable. The 3 second limit applies to each sleep, not
        // to the whole conversion.
        Reply<xcb_generic_event_t> event(xcb_poll_for_event(connection));
        if (!event) {
            if (xcb_connection_has_error(connection) != 0 || ::poll(&readable, 1, 3000) <= 0) {
                return false;
            }
            continue;
        }
        // The top bit marks events sent by another client, as a selection answer is: 159 & 0x7f
        // gives 31, the SelectionNotify code.
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) {
            continue;
        }
        auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
        // An answer to another target, such as a late one after a timeout, is passed over.
        if (notify->target != target) {
            continue;
        }
        if (notify->property == XCB_NONE) {
            return false;
        }
        // Deletes the property as it is read. The length counts 4-byte units, so 1 << 24 allows 64
        // MiB.
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 1, window, property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24),
                                   nullptr));
        if (!reply) {
            return false;
        }
        out.type = reply->type;
        // Format 0 means the property does not exist; 8 keeps the later division by `format / 8`
        // from dividing by zero.
        out.format = reply->format == 0 ? 8 : reply->format;
        out.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
        return true;
    }
}

// Ends a request. The data must already be in `property` when this is sent; XCB_NONE tells the
// requestor it was refused. The other fields repeat the request so that the requestor can match
// the answer.
void notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t answer{};
    answer.response_type = XCB_SELECTION_NOTIFY;
    answer.time = request.time;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.property = property;
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&answer));
    xcb_flush(connection);
}

}  // namespace

// Claims the manager role, then handles one event at a time: a SAVE_TARGETS request fills `saved`
// from the current clipboard owner, and later clipboard requests are answered from it.
int main() {
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "murmel-test-clipboard-manager: no X display\n");
        return 1;
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // XCB has no lookup of a screen by number, so the iterator is stepped to it.
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&roots);
    }
    window = xcb_generate_id(connection);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, roots.data->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, roots.data->root_visual, XCB_CW_EVENT_MASK,
                      &events);
    const xcb_atom_t manager = atom("CLIPBOARD_MANAGER");
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const xcb_atom_t saveTargets = atom("SAVE_TARGETS");
    const xcb_atom_t targets = atom("TARGETS");
    const xcb_atom_t multiple = atom("MULTIPLE");
    const xcb_atom_t timestamp = atom("TIMESTAMP");
    const xcb_atom_t copyProperty = atom("MURMEL_TEST_MANAGER_COPY");

    xcb_set_selection_owner(connection, window, manager, XCB_CURRENT_TIME);
    // Setting an owner gives no reply, so the server is asked who owns the selection now. The
    // round trip also means the claim has been processed before "ready" is printed.
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, manager), nullptr));
    if (!owner || owner->owner != window) {
        std::fprintf(stderr, "murmel-test-clipboard-manager: another manager runs\n");
        return 1;
    }
    say("ready");

    // `order` keeps the targets as the owner listed them, which the map, sorted by atom, would
    // lose. The two are filled and cleared together.
    std::vector<xcb_atom_t> order;
    std::map<xcb_atom_t, Data> saved;
    // A null event means the connection broke, which ends the loop.
    while (Reply<xcb_generic_event_t> event{xcb_wait_for_event(connection)}) {
        const auto type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            order.clear();  // someone copied something new
            saved.clear();
            continue;
        }
        if (type != XCB_SELECTION_REQUEST) {
            continue;
        }
        const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event.get());
        if (request.selection == manager) {
            if (request.target != saveTargets) {
                notify(request, XCB_NONE);
                continue;
            }
            // Copy everything the quitting owner offers, then take over.
            order.clear();
            saved.clear();
            Data list;
            if (convert(clipboard, targets, copyProperty, list)) {
                // The TARGETS answer is an array of 32-bit atoms, so 12 bytes hold 3 targets.
                const auto* atoms = reinterpret_cast<const xcb_atom_t*>(list.bytes.data());
                for (std::size_t i = 0; i < list.bytes.size() / sizeof(xcb_atom_t); ++i) {
                    const xcb_atom_t target = atoms[i];
                    // These describe or steer the transfer rather than hold content, so there is
                    // nothing to copy. A target listed twice is fetched once.
                    if (target == targets || target == multiple || target == timestamp ||
                        target == saveTargets || saved.count(target) != 0) {
                        continue;
                    }
                    Data data;
                    // A target the owner refuses is left out, and the others are still saved.
                    if (convert(clipboard, target, copyProperty, data)) {
                        order.push_back(target);
                        saved[target] = std::move(data);
                    }
                }
            }
            // Taken over only after the copying: from here on, conversions of the clipboard come
            // to this window instead of the old owner. The answer goes last, as it tells the
            // quitting application that the hand-over is done.
            xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
            notify(request, request.property);
            say("saved " + std::to_string(order.size()));
            continue;
        }
        if (request.selection != clipboard) {
            notify(request, XCB_NONE);
            continue;
        }
        // Old clients may name no property; by X convention the target atom then serves as its
        // name.
        const xcb_atom_t property =
            request.property == XCB_NONE ? request.target : request.property;
        if (request.target == targets) {
            // TARGETS itself is listed first, so two saved targets give a list of three atoms.
            std::vector<xcb_atom_t> list{targets};
            list.insert(list.end(), order.begin(), order.end());
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, list.size(), list.data());
            notify(request, property);
        } else if (auto found = saved.find(request.target); found != saved.end()) {
            const Data& data = found->second;
            // The length is in units, not bytes: 12 bytes of format 32 are 12 / (32 / 8) = 3
            // units.
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                data.type, data.format, data.bytes.size() / (data.format / 8),
                                data.bytes.data());
            notify(request, property);
        } else {
            // Whatever was not saved, MULTIPLE and TIMESTAMP included, is refused outright, so the
            // requestor need not wait for a timeout.
            notify(request, XCB_NONE);
        }
    }
    return 0;
}
