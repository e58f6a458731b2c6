/*
 * Follows the compositor's windows to answer which application is active. The manager's listener
 * adds a Toplevel for each announced handle, and the address of that entry is the data of the
 * handle's own listener. Application id and state events fill only the pending fields; done()
 * copies them over and numbers each new activation from the shared counter activations_, which
 * activeApplication() compares.
 */
#include "platform/wayland/WaylandToplevels.h"

#include <wayland-client.h>
#include "platform/wayland/WaylandConnection.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace murmel {
namespace {

// libwayland aborts on an event whose listener slot is null, so events of no interest still need a
// function.
void ignoreTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void ignoreOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void ignoreParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

}  // namespace

WaylandToplevels::WaylandToplevels(std::shared_ptr<WaylandConnection> connection)
    : connection_(std::move(connection)) {
    // The version this code knows.
    constexpr std::uint32_t kVersion = 3;
    const auto& globals = connection_->globals();
    manager_ = reinterpret_cast<zwlr_foreign_toplevel_manager_v1*>(
        connection_->bindGlobal(globals.toplevelsName, &zwlr_foreign_toplevel_manager_v1_interface,
                                kVersion, globals.toplevelsVersion));
    if (manager_ == nullptr) {
        return;
    }
    static const zwlr_foreign_toplevel_manager_v1_listener listener = {&WaylandToplevels::added,
                                                                       &WaylandToplevels::finished};
    zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &listener, this);
    available_ = true;
    connection_->flush();
}

// Handles are destroyed before the manager. The stop request is sent only while `finished` has not
// arrived, since that event clears available_.
WaylandToplevels::~WaylandToplevels() {
    for (auto& toplevel : toplevels_) {
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel.handle);
    }
    if (manager_ != nullptr) {
        // Events still on their way find no listener from here on.
        if (available_) {
            zwlr_foreign_toplevel_manager_v1_stop(manager_);
        }
        zwlr_foreign_toplevel_manager_v1_destroy(manager_);
        connection_->flush();
    }
}

// Among active windows the highest activation number wins: with 4 and 7, the window numbered 7 is
// reported.
std::string WaylandToplevels::activeApplication() const {
    const Toplevel* active = nullptr;
    for (const auto& toplevel : toplevels_) {
        if (toplevel.activated && (active == nullptr || toplevel.activation > active->activation)) {
            active = &toplevel;
        }
    }
    return active != nullptr ? active->appId : std::string();
}

void WaylandToplevels::added(void* data, zwlr_foreign_toplevel_manager_v1*,
                             zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<WaylandToplevels*>(data);
    // Static because libwayland keeps the pointer and does not copy the table. The entries must
    // follow the protocol's event order; ignoreOutput stands twice, for entering and leaving an
    // output.
    static const zwlr_foreign_toplevel_handle_v1_listener listener = {
        &ignoreTitle,
        &WaylandToplevels::appIdChanged,
        &ignoreOutput,
        &ignoreOutput,
        &WaylandToplevels::stateChanged,
        &WaylandToplevels::done,
        &WaylandToplevels::closed,
        &ignoreParent};
    auto& toplevel = self->toplevels_.emplace_back();
    toplevel.owner = self;
    toplevel.handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, &toplevel);
}

void WaylandToplevels::finished(void* data, zwlr_foreign_toplevel_manager_v1*) {
    static_cast<WaylandToplevels*>(data)->available_ = false;
}

void WaylandToplevels::appIdChanged(void* data, zwlr_foreign_toplevel_handle_v1*,
                                    const char* appId) {
    static_cast<Toplevel*>(data)->pendingAppId = appId != nullptr ? appId : "";
}

// The array holds the window's full set of states, so one without the activated entry means
// inactive. Its size is in bytes: 8 bytes are two entries.
void WaylandToplevels::stateChanged(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* state) {
    auto* toplevel = static_cast<Toplevel*>(data);
    toplevel->pendingActivated = false;
    const auto* entries = static_cast<const std::uint32_t*>(state->data);
    for (std::size_t i = 0; i < state->size / sizeof(std::uint32_t); ++i) {
        if (entries[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) {
            toplevel->pendingActivated = true;
        }
    }
}

// A window's changes take effect together, at its `done`.
void WaylandToplevels::done(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* toplevel = static_cast<Toplevel*>(data);
    toplevel->appId = toplevel->pendingAppId;
    // Only the step from inactive to active takes a new number. With activations_ at 6 the window
    // gets 7, and a later `done` that leaves it active keeps 7.
    if (toplevel->pendingActivated && !toplevel->activated) {
        toplevel->activation = ++toplevel->owner->activations_;
    }
    toplevel->activated = toplevel->pendingActivated;
}

void WaylandToplevels::closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* toplevel = static_cast<Toplevel*>(data);
    WaylandToplevels* self = toplevel->owner;
    // The handle goes first, so that no event can reach the entry once it is freed.
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    self->toplevels_.remove_if([toplevel](const Toplevel& each) { return &each == toplevel; });
}

}  // namespace murmel
