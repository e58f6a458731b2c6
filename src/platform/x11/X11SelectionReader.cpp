/*
 * Copies a selection as an ordinary X client: read() runs one Session, which connects, creates a
 * window and asks the owner to convert the selection, first to its list of targets and then to
 * each content target. Every answer arrives in the same property of that window, so conversions
 * must run one after another. The deadline is set once, when the Session is built, and is shared
 * by all its waits for events. Formats copied before a failure stay in the result, whose status
 * then becomes partial.
 */
#include "platform/x11/X11SelectionReader.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace murmel {
namespace {

using Clock = std::chrono::steady_clock;

// XCB allocates replies and events with malloc, so they must be released with free, not delete.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;
using Event = Reply<xcb_generic_event_t>;

// Targets that say something about the selection rather than hold its
// contents, and targets whose data are X resource ids that mean nothing once
// the owner is gone.
constexpr std::array<std::string_view, 12> kNotContents{
    "TARGETS",         "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE",   "INSERT_SELECTION",
    "INSERT_PROPERTY", "PIXMAP",    "BITMAP",   "DRAWABLE",     "COLORMAP", "WINDOW"};

// How a conversion ended.
// `stopped`: out of time, the connection broke, or a transfer had to be
// abandoned half way; nothing more can be read.
enum class Conversion { done, refused, tooLarge, stopped };

class Session {
public:
    Session(const X11SelectionReader& limits, const std::atomic<bool>& stop)
        : limits_(limits), stop_(stop), deadline_(Clock::now() + limits.limit) {}

    // Covers every early return of run(). Closing the connection also makes the server destroy the
    // window and whatever is left in its property.
    ~Session() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }

    SnapshotResult run() {
        SnapshotResult result;
        int screenNumber = 0;
        connection_ = xcb_connect(nullptr, &screenNumber);
        // xcb_connect returns an object even when it fails; the error shows only here, and the
        // object must still be disconnected.
        if (xcb_connection_has_error(connection_) != 0) {
            result.status = SnapshotStatus::partial;
            return result;
        }
        const xcb_screen_t* screen = screenAt(screenNumber);
        if (screen == nullptr) {
            result.status = SnapshotStatus::partial;
            return result;
        }
        window_ = xcb_generate_id(connection_);
        // Incremental transfers announce each piece by a property change, which the server reports
        // only to clients that selected it. The selection answer itself needs no mask.
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The window is never mapped and, being input-only, has no pixels. It serves as the
        // requestor and carries the property the owner writes to.
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK,
                          &events);
        clipboard_ = atom(limits_.selection.c_str());
        property_ = atom("MURMEL_CLIPBOARD_COPY");
        incr_ = atom("INCR");
        const xcb_atom_t targets = atom("TARGETS");

        Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
        if (!owner || owner->owner == XCB_NONE) {
            return result;  // nobody owns it: the clipboard is empty
        }

        // The target list comes through the same conversion as the contents; its bytes are an
        // array of atoms.
        std::string list;
        switch (convert(targets, list)) {
            case Conversion::done:
                break;
            case Conversion::refused:
            case Conversion::tooLarge:
                return result;  // an owner that cannot say what it holds
            case Conversion::stopped:
                result.status = SnapshotStatus::partial;
                return result;
        }
        // Counts only the formats kept. With a limit of 64 MiB and 40 MiB kept, a 30 MiB format is
        // skipped (70 > 64) and marks the result partial, yet a following 10 MiB one is still
        // added (50).
        std::size_t total = 0;
        for (const auto& [target, name] : contentTargets(list)) {
            std::string bytes;
            switch (convert(target, bytes)) {
                case Conversion::done:
                    if (total + bytes.size() > limits_.maxBytes) {
                        result.status = SnapshotStatus::partial;
                        continue;
                    }
                    total += bytes.size();
                    result.snapshot.formats.push_back({name, std::move(bytes)});
                    break;
                case Conversion::refused:
                    break;  // the owner cannot produce it
                // Only this format is lost: the next convert() clears the property, so the
                // remaining targets can still be read.
                case Conversion::tooLarge:
                    result.status = SnapshotStatus::partial;
                    break;
                case Conversion::stopped:
                    result.status = SnapshotStatus::partial;
                    return result;
            }
        }
        return result;
    }

private:
    const xcb_screen_t* screenAt(int number) const {
        auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; roots.rem > 0; ++i, xcb_screen_next(&roots)) {
            if (i == number) {
                return roots.data;
            }
        }
        return nullptr;
    }

    // The 0 asks the server to create the atom if it does not exist yet. XCB_NONE comes back only
    // when there is no reply.
    xcb_atom_t atom(std::string_view name) const {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    // The targets of the list that carry contents, each once, in the owner's
    // order, with their names.
    std::vector<std::pair<xcb_atom_t, std::string>> contentTargets(const std::string& list) const {
        // An incomplete atom at the end is dropped: 10 bytes give 2 atoms. The bytes are copied
        // into a vector of atoms because a string's buffer is not one.
        std::vector<xcb_atom_t> atoms(list.size() / sizeof(xcb_atom_t));
        std::copy_n(list.data(), atoms.size() * sizeof(xcb_atom_t),
                    reinterpret_cast<char*>(atoms.data()));
        // All the name requests go out before the first reply is awaited, so a long list costs
        // about one round trip instead of one per target.
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        cookies.reserve(atoms.size());
        for (xcb_atom_t target : atoms) {
            cookies.push_back(xcb_get_atom_name(connection_, target));
        }
        std::vector<std::pair<xcb_atom_t, std::string>> result;
        std::set<xcb_atom_t> seen;
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            Reply<xcb_get_atom_name_reply_t> reply(
                xcb_get_atom_name_reply(connection_, cookies[i], nullptr));
            // An atom the server does not know yields no reply. The insertion comes last in the
            // test, so only usable atoms are remembered as seen.
            if (!reply || atoms[i] == XCB_NONE || !seen.insert(atoms[i]).second) {
                continue;
            }
            // The name in the reply has no terminating zero, so its length must be passed.
            std::string name(xcb_get_atom_name_name(reply.get()),
                             static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
            if (std::find(kNotContents.begin(), kNotContents.end(), name) != kNotContents.end()) {
                continue;
            }
            result.emplace_back(atoms[i], std::move(name));
        }
        return result;
    }

    // The next event that `wanted` accepts, or none once the time is up or the
    // connection broke. Other events are dropped.
    template <typename Wanted>
    Event waitFor(Wanted wanted) {
        const int fd = xcb_get_file_descriptor(connection_);
        while (true) {
            // XCB may already have read events into its own queue, where poll() on the socket
            // cannot see them, so the queue is emptied before each sleep. It also comes before the
            // time check, so that an answer already received counts even at the deadline.
            while (Event event{xcb_poll_for_event(connection_)}) {
                if (wanted(*event)) {
                    return event;
                }
            }
            if (xcb_connection_has_error(connection_) != 0 || stop_) {
                return nullptr;
            }
            // Rounded down to whole milliseconds: less than one left counts as time up.
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            if (left.count() <= 0) {
                return nullptr;
            }
            // Sleeps at most 50 ms at a time so that `stop_` is noticed soon: with 1200 ms left it
            // waits up to 50, with 30 left up to 30.
            pollfd readable{fd, POLLIN, 0};
            ::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
        }
    }

    // Reads and deletes the property; none when it does not exist.
    std::optional<Reply<xcb_get_property_reply_t>> takeProperty() {
        // The request counts in units of four bytes. 64 MiB gives 16777217 units, four bytes more
        // than the limit, so a value of exactly maxBytes is read whole and leaves bytes_after at
        // 0.
        const std::uint32_t longs = static_cast<std::uint32_t>(limits_.maxBytes / 4 + 1);
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 1, window_, property_,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, longs),
                                   nullptr));
        if (!reply || reply->type == XCB_NONE) {
            return std::nullopt;
        }
        return reply;
    }

    // The length is in bytes whatever the property's item size, so 32-bit items such as atoms are
    // copied whole.
    static void append(std::string& bytes, const xcb_get_property_reply_t& reply) {
        auto* value = static_cast<const char*>(
            xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(&reply)));
        bytes.append(value, static_cast<std::size_t>(xcb_get_property_value_length(
                                const_cast<xcb_get_property_reply_t*>(&reply))));
    }

    // Appends to `bytes`, which may hold part of a transfer when the result is `stopped`; use it
    // only after `done`.
    Conversion convert(xcb_atom_t target, std::string& bytes) {
        // The server deletes a property on reading only if the read reached its end, so one that
        // was too large is still there. Left in place, it could be taken for the answer to this
        // request.
        xcb_delete_property(connection_, window_, property_);
        xcb_convert_selection(connection_, window_, clipboard_, target, property_,
                              XCB_CURRENT_TIME);
        // waitFor() only listens; without the flush the request could sit in XCB's buffer until
        // the deadline.
        xcb_flush(connection_);
        Event event = waitFor([&](const xcb_generic_event_t& event) {
            // Owners answer through SendEvent, which sets the top bit of the type: 31 arrives as
            // 159, and the mask restores 31.
            if ((event.response_type & 0x7f) != XCB_SELECTION_NOTIFY) {
                return false;
            }
            // The target is compared too, so that a notice for another target is not taken for
            // this answer.
            const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
            return notify.requestor == window_ && notify.selection == clipboard_ &&
                   notify.target == target;
        });
        if (!event) {
            return Conversion::stopped;
        }
        // By the selection protocol, an answer without a property means the owner refused the
        // conversion.
        if (reinterpret_cast<const xcb_selection_notify_event_t&>(*event).property == XCB_NONE) {
            return Conversion::refused;
        }
        auto reply = takeProperty();
        if (!reply) {
            return Conversion::refused;
        }
        if ((*reply)->bytes_after > 0) {
            return Conversion::tooLarge;
        }
        // An INCR property holds only a size hint, not contents, so it is not appended.
        if ((*reply)->type != incr_) {
            append(bytes, **reply);
            return Conversion::done;
        }
        // Incremental: deleting the property asked for the first piece; each
        // new value is the next piece, an empty one ends the transfer.
        while (true) {
            Event piece = waitFor([&](const xcb_generic_event_t& event) {
                if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
                    return false;
                }
                const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                // Our own deletions raise property events as well; only a new value can be a
                // piece.
                return notify.window == window_ && notify.atom == property_ &&
                       notify.state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!piece) {
                return Conversion::stopped;
            }
            // Taking the piece also deletes it, which tells the owner to write the next one.
            auto part = takeProperty();
            if (!part) {
                continue;  // an old notice: the piece is not there yet
            }
            if (xcb_get_property_value_length(part->get()) == 0) {
                return Conversion::done;
            }
            append(bytes, **part);
            // takeProperty() cuts an oversized piece just above maxBytes, so this check catches it
            // without looking at bytes_after.
            if (bytes.size() > limits_.maxBytes) {
                // The owner would go on sending into our property.
                return Conversion::stopped;
            }
        }
    }

    // References, not copies: the reader and the flag must outlive the Session. read() meets this
    // by using it as a temporary.
    const X11SelectionReader& limits_;
    const std::atomic<bool>& stop_;
    Clock::time_point deadline_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
};

}  // namespace

SnapshotResult X11SelectionReader::read(const std::atomic<bool>& stop) const {
    return Session(*this, stop).run();
}

}  // namespace murmel
