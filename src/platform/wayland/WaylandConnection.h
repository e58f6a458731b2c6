#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_output;
struct wl_callback;
struct zwlr_layer_shell_v1;
struct ext_data_control_manager_v1;
struct zwlr_data_control_manager_v1;
struct zwp_virtual_keyboard_manager_v1;
struct wl_interface;
struct wl_proxy;
class QSocketNotifier;

namespace murmel {

// The globals of the compositor this connection uses, bound when it was
// opened; null where the compositor offers none.
struct WaylandGlobals {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;  // the first seat
    std::vector<wl_output*> outputs;
    zwlr_layer_shell_v1* layerShell = nullptr;
    ext_data_control_manager_v1* extDataControl = nullptr;
    zwlr_data_control_manager_v1* wlrDataControl = nullptr;
    std::uint32_t wlrDataControlVersion = 0;
    zwp_virtual_keyboard_manager_v1* virtualKeyboard = nullptr;
    // The window list is bound by its user (WaylandToplevels), which must
    // listen from the first event on: the compositor lists the windows that
    // exist right after the bind. Its registry name, 0 when none.
    std::uint32_t toplevelsName = 0;
    std::uint32_t toplevelsVersion = 0;
};

// Murmel's own connection to the Wayland compositor, beside the toolkit's:
// the protocols it speaks here (overlay surfaces, clipboard control, the
// virtual keyboard, the list of windows) are ones Qt does not. Once reading,
// its events are dispatched from the Qt event loop and its requests are sent
// before the loop sleeps. Main thread only. Shared by everything that holds a
// proxy of it, so that it goes last.
class WaylandConnection : public QObject {
    Q_OBJECT
public:
    // Connects to the compositor named by WAYLAND_DISPLAY and binds the
    // globals (one round trip, at start). None, with the reason in `whyNot`,
    // when there is no compositor to talk to.
    static std::shared_ptr<WaylandConnection> open(std::string* whyNot);
    ~WaylandConnection() override;

    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* display() const { return display_; }
    const WaylandGlobals& globals() const { return globals_; }
    // True once the compositor closed the connection or reported a protocol
    // error; nothing is sent or received after that.
    bool isBroken() const { return broken_; }

    // Dispatches the connection's events from the Qt event loop from now on.
    // Needs the application object.
    void startReading();
    // Sends what is queued now, without waiting for the loop to go idle.
    void flush();
    // Binds the global `name` of the registry (one of those noted in the
    // globals) at `version` or the compositor's, whichever is lower.
    wl_proxy* bindGlobal(std::uint32_t name, const wl_interface* interface, std::uint32_t version,
                         std::uint32_t offered);
    // Calls `done` from the event loop once the compositor has handled every
    // request sent before this one (never when the connection breaks first).
    void sync(std::function<void()> done);

    // Called once when the connection breaks, with what went wrong.
    std::function<void(const std::string& reason)> onBroken;

private:
    WaylandConnection(wl_display* display);
    void bindGlobals();
    void readEvents();
    void checkError();
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, std::uint32_t name);

    struct PendingSync {
        WaylandConnection* connection = nullptr;
        wl_callback* callback = nullptr;
        std::function<void()> done;
    };
    static void syncDone(void* data, wl_callback* callback, std::uint32_t);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    WaylandGlobals globals_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::list<PendingSync> syncs_;
    bool broken_ = false;
};

}  // namespace murmel
