#pragma once

#include <list>
#include <memory>
#include <string>

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;
struct wl_array;

namespace murmel {

class WaylandConnection;

// The compositor's list of windows (wlr foreign-toplevel management): each
// window's application id and whether it is the active one, kept up to date
// from the connection's events, on a binding of the list of its own. Main
// thread.
class WaylandToplevels {
public:
    explicit WaylandToplevels(std::shared_ptr<WaylandConnection> connection);
    ~WaylandToplevels();
    WaylandToplevels(const WaylandToplevels&) = delete;
    WaylandToplevels& operator=(const WaylandToplevels&) = delete;

    // False when the compositor keeps its windows to itself.
    bool isAvailable() const { return available_; }

    // The application id of the active window (the one with the keyboard
    // focus), empty when no window is active or it has no id. When several
    // are active (several seats), the one activated last.
    std::string activeApplication() const;

private:
    struct Toplevel {
        WaylandToplevels* owner = nullptr;
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        std::string appId;
        bool activated = false;
        std::string pendingAppId;
        bool pendingActivated = false;
        unsigned long activation = 0;  // when it became active, in order
    };

    static void added(void* data, zwlr_foreign_toplevel_manager_v1*,
                      zwlr_foreign_toplevel_handle_v1* handle);
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1*);
    static void appIdChanged(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId);
    static void stateChanged(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* state);
    static void done(void* data, zwlr_foreign_toplevel_handle_v1*);
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1*);

    std::shared_ptr<WaylandConnection> connection_;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    bool available_ = false;
    std::list<Toplevel> toplevels_;  // stable addresses: listener data
    unsigned long activations_ = 0;
};

}  // namespace murmel
