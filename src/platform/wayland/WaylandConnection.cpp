/*
 * Connects to the Wayland display, binds the globals it knows, and then feeds the display's events
 * through the Qt event loop. open() does the connecting and one blocking round trip;
 * startReading() must follow before later events are dispatched from the loop. From then on
 * readEvents() handles input, and flush() sends queued requests. Failures found by either go to
 * checkError(), which sets broken_ once and tells onBroken. After that the request and reading
 * methods return early, so a dead display is not used further.
 */
#include "platform/wayland/WaylandConnection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <wayland-client.h>
#include "ext-data-control-v1-client-protocol.h"
#include "log/Log.h"
#include "platform/wayland/LayerShellProtocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace murmel {
namespace {

// The highest version of each interface this code knows how to speak.
constexpr std::uint32_t kCompositorVersion = 4;
constexpr std::uint32_t kShmVersion = 1;
constexpr std::uint32_t kSeatVersion = 5;
constexpr std::uint32_t kOutputVersion = 3;
constexpr std::uint32_t kLayerShellVersion = 4;
constexpr std::uint32_t kExtDataControlVersion = 1;
// DataControlDevice needs version 2 for the primary selection; a lower cap here would switch that
// off.
constexpr std::uint32_t kWlrDataControlVersion = 2;
constexpr std::uint32_t kVirtualKeyboardVersion = 1;

// Binds at the lower of both versions: offered 6 and known 4 gives 4, offered 3 gives 3. Asking
// for more than is offered is a protocol error, and binding above what is known could bring events
// without a listener.
template <typename Proxy>
Proxy* bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface,
            std::uint32_t offered, std::uint32_t known) {
    return static_cast<Proxy*>(
        wl_registry_bind(registry, name, interface, offered < known ? offered : known));
}

}  // namespace

std::shared_ptr<WaylandConnection> WaylandConnection::open(std::string* whyNot) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // Checked first because wl_display_connect(nullptr) would otherwise fall back to a default
    // display name.
    if (name == nullptr || *name == '\0') {
        if (whyNot != nullptr) {
            *whyNot = "WAYLAND_DISPLAY is not set";
        }
        return nullptr;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        if (whyNot != nullptr) {
            *whyNot = std::string("cannot connect to Wayland display \"") + name +
                      "\": " + std::strerror(errno);
        }
        return nullptr;
    }
    std::shared_ptr<WaylandConnection> connection(new WaylandConnection(display));
    connection->bindGlobals();
    // Dropping the shared pointer on return runs the destructor, which disconnects the display.
    if (connection->broken_) {
        if (whyNot != nullptr) {
            *whyNot = std::string("the Wayland display \"") + name + "\" closed the connection";
        }
        return nullptr;
    }
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display) : display_(display) {}

WaylandConnection::~WaylandConnection() {
    // The notifier goes first, as it watches a descriptor that wl_display_disconnect closes. All
    // proxies must likewise be destroyed while the display still exists.
    notifier_.reset();
    // Syncs still waiting are dropped without calling their done functions.
    for (auto& pending : syncs_) {
        wl_callback_destroy(pending.callback);
    }
    syncs_.clear();
    if (globals_.virtualKeyboard != nullptr) {
        zwp_virtual_keyboard_manager_v1_destroy(globals_.virtualKeyboard);
    }
    if (globals_.wlrDataControl != nullptr) {
        zwlr_data_control_manager_v1_destroy(globals_.wlrDataControl);
    }
    if (globals_.extDataControl != nullptr) {
        ext_data_control_manager_v1_destroy(globals_.extDataControl);
    }
    if (globals_.layerShell != nullptr) {
        zwlr_layer_shell_v1_destroy(globals_.layerShell);
    }
    for (wl_output* output : globals_.outputs) {
        wl_output_destroy(output);
    }
    if (globals_.seat != nullptr) {
        wl_seat_destroy(globals_.seat);
    }
    if (globals_.shm != nullptr) {
        wl_shm_destroy(globals_.shm);
    }
    if (globals_.compositor != nullptr) {
        wl_compositor_destroy(globals_.compositor);
    }
    if (registry_ != nullptr) {
        wl_registry_destroy(registry_);
    }
    // The destroy requests above are merely queued; this tries to send them before the connection
    // closes.
    if (!broken_) {
        wl_display_flush(display_);
    }
    wl_display_disconnect(display_);
}

void WaylandConnection::bindGlobals() {
    static const wl_registry_listener listener = {&WaylandConnection::global,
                                                  &WaylandConnection::globalRemove};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    // The compositor announces its globals before it answers the round trip, so afterwards
    // globals_ holds what was available at that moment. Objects bound during it may have events
    // that come later.
    if (wl_display_roundtrip(display_) < 0) {
        broken_ = true;
    }
}

// Called for each announced global, also for ones that appear after the first round trip. For most
// interfaces the first one is kept and further ones are ignored; outputs are all collected. What
// is not offered keeps its null pointer, which users of globals_ have to check.
void WaylandConnection::global(void* data, wl_registry* registry, std::uint32_t name,
                               const char* interface, std::uint32_t version) {
    auto* self = static_cast<WaylandConnection*>(data);
    auto& globals = self->globals_;
    const std::string_view offered(interface);
    if (offered == wl_compositor_interface.name && globals.compositor == nullptr) {
        globals.compositor = bind<wl_compositor>(registry, name, &wl_compositor_interface, version,
                                                 kCompositorVersion);
    } else if (offered == wl_shm_interface.name && globals.shm == nullptr) {
        globals.shm = bind<wl_shm>(registry, name, &wl_shm_interface, version, kShmVersion);
    } else if (offered == wl_seat_interface.name && globals.seat == nullptr) {
        globals.seat = bind<wl_seat>(registry, name, &wl_seat_interface, version, kSeatVersion);
    } else if (offered == wl_output_interface.name) {
        globals.outputs.push_back(
            bind<wl_output>(registry, name, &wl_output_interface, version, kOutputVersion));
    } else if (offered == zwlr_layer_shell_v1_interface.name && globals.layerShell == nullptr) {
        globals.layerShell = bind<zwlr_layer_shell_v1>(
            registry, name, &zwlr_layer_shell_v1_interface, version, kLayerShellVersion);
    } else if (offered == ext_data_control_manager_v1_interface.name &&
               globals.extDataControl == nullptr) {
        globals.extDataControl = bind<ext_data_control_manager_v1>(
            registry, name, &ext_data_control_manager_v1_interface, version,
            kExtDataControlVersion);
    } else if (offered == zwlr_data_control_manager_v1_interface.name &&
               globals.wlrDataControl == nullptr) {
        // Stores the version really bound, not the one offered, since that decides which requests
        // may be sent: an offer of 5 is recorded as 2.
        globals.wlrDataControlVersion =
            version < kWlrDataControlVersion ? version : kWlrDataControlVersion;
        globals.wlrDataControl = bind<zwlr_data_control_manager_v1>(
            registry, name, &zwlr_data_control_manager_v1_interface, version,
            kWlrDataControlVersion);
    } else if (offered == zwp_virtual_keyboard_manager_v1_interface.name &&
               globals.virtualKeyboard == nullptr) {
        globals.virtualKeyboard = bind<zwp_virtual_keyboard_manager_v1>(
            registry, name, &zwp_virtual_keyboard_manager_v1_interface, version,
            kVirtualKeyboardVersion);
    } else if (offered == zwlr_foreign_toplevel_manager_v1_interface.name &&
               globals.toplevelsName == 0) {
        // Noted but not bound, so no window events arrive unless someone asks for them;
        // bindGlobal() can bind it later from this name and version. A name of 0 stands for not
        // announced.
        globals.toplevelsName = name;
        globals.toplevelsVersion = version;
    }
}

void WaylandConnection::globalRemove(void*, wl_registry*, std::uint32_t) {
    // Outputs come and go; the overlay follows the compositor's choice of
    // output, so a removed one needs nothing here.
}

void WaylandConnection::startReading() {
    // A second call does nothing, so the signals are not connected twice.
    if (notifier_ || broken_) {
        return;
    }
    notifier_ =
        std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    // Requests are queued by the library; they leave before the loop sleeps.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { flush(); });
    }
    // Events that arrived with the first round trip.
    wl_display_dispatch_pending(display_);
    // Handlers run by the dispatch above may have queued requests.
    flush();
}

void WaylandConnection::flush() {
    if (broken_) {
        return;
    }
    // EAGAIN means the socket is full: the rest stays queued and goes with a later flush. Other
    // errors are passed to checkError().
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        checkError();
    }
}

void WaylandConnection::readEvents() {
    if (broken_) {
        return;
    }
    // Reading may be prepared only while the event queue is empty, so queued events are dispatched
    // until it succeeds. A successful prepare must be followed by a read, which is why nothing
    // returns between this loop and wl_display_read_events.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            checkError();
            return;
        }
    }
    // This only moves events from the socket into the queue; the dispatch below runs their
    // handlers.
    if (wl_display_read_events(display_) < 0) {
        checkError();
        return;
    }
    if (wl_display_dispatch_pending(display_) < 0) {
        checkError();
        return;
    }
    // Sends what the handlers requested without waiting for the loop to go idle.
    flush();
}

void WaylandConnection::checkError() {
    if (broken_) {
        return;
    }
    // The display's own error is fatal and lasting, unlike errno, so 0 here means that the
    // connection still stands.
    const int error = wl_display_get_error(display_);
    if (error == 0) {
        return;
    }
    // Set before onBroken, so calls made from that handler find the connection broken and return.
    broken_ = true;
    if (notifier_) {
        // A closed socket stays readable and would wake the loop again and again.
        notifier_->setEnabled(false);
    }
    std::string reason;
    // With EPROTO the compositor rejected a request; the code's meaning depends on the interface,
    // so both go into the reason.
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
        reason = std::string("protocol error ") + std::to_string(code) + " on " +
                 (interface != nullptr ? interface->name : "unknown object");
    } else {
        reason = std::strerror(error);
    }
    Log::error("Wayland connection lost: " + reason);
    if (onBroken) {
        onBroken(reason);
    }
}

wl_proxy* WaylandConnection::bindGlobal(std::uint32_t name, const wl_interface* interface,
                                        std::uint32_t version, std::uint32_t offered) {
    // 0 is how globals_ marks a global that was not announced, so its recorded name can be passed
    // on unchecked and gives null.
    if (broken_ || name == 0) {
        return nullptr;
    }
    return static_cast<wl_proxy*>(
        wl_registry_bind(registry_, name, interface, offered < version ? offered : version));
}

// Calls done once the compositor has handled every request made before this one. On a broken
// connection done is dropped uncalled, so callers must not rely on it for cleanup.
void WaylandConnection::sync(std::function<void()> done) {
    if (broken_) {
        return;
    }
    static const wl_callback_listener listener = {&WaylandConnection::syncDone};
    auto& pending = syncs_.emplace_back();
    pending.connection = this;
    pending.callback = wl_display_sync(display_);
    pending.done = std::move(done);
    // The listener gets the entry's address, so entries of syncs_ must stay in place while others
    // are added or removed.
    wl_callback_add_listener(pending.callback, &listener, &pending);
}

void WaylandConnection::syncDone(void* data, wl_callback* callback, std::uint32_t) {
    auto* pending = static_cast<PendingSync*>(data);
    WaylandConnection* self = pending->connection;
    // Moved out first, because the entry that holds it is erased before the call. By the time done
    // runs the bookkeeping is finished, so it may call sync() again.
    std::function<void()> done = std::move(pending->done);
    wl_callback_destroy(callback);
    self->syncs_.remove_if([pending](const PendingSync& entry) { return &entry == pending; });
    if (done) {
        done();
    }
}

}  // namespace murmel
