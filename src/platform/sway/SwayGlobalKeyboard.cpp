/*
 * Provides the hot key and the Escape key through bindings that sway holds while the program uses
 * them. Requests become commands on one IPC connection, whose answers arrive later and are only
 * logged when they report a refusal. In the other direction, binding events are matched by marker
 * and call the stored handler. The stored combination and the Escape handler double as the record
 * of what is bound, used both to remove bindings and to make them again after a reload.
 */
#include "platform/sway/SwayGlobalKeyboard.h"

#include <QtGlobal>
#include <nlohmann/json.hpp>

#include "log/Log.h"
#include "platform/sway/SwayBindings.h"

namespace murmel {
namespace {

constexpr std::string_view kEscapeCombo = "Escape";

}  // namespace

SwayGlobalKeyboard::SwayGlobalKeyboard(const QString& socketPath)
    : ipc_(std::make_unique<SwayIpcConnection>(socketPath)) {
    ipc_->onEvent = [this](const SwayIpcMessage& message) { eventArrived(message); };
    ipc_->onClosed = [](const std::string& reason) {
        Log::error("sway IPC connection closed: " + reason);
    };
    if (ipc_->isClosed()) {  // refused before the handler was there
        Log::error("sway IPC connection closed: " + ipc_->closeReason());
    }
    // Sent from the constructor, so the subscription precedes any binding command. Workspace
    // events are included because a configuration reload is announced through them.
    ipc_->send(SwayIpcMessage::subscribe, R"(["binding","workspace"])",
               [](std::optional<std::string> reply) {
                   nlohmann::json answer =
                       reply ? nlohmann::json::parse(*reply, nullptr, false) : nlohmann::json();
                   // No reply means a closed connection, which `onClosed` logs. An answer that is
                   // not an object with "success" true is logged as a refusal.
                   if (reply &&
                       !(answer.is_object() && answer.value("success", nlohmann::json()) == true)) {
                       Log::error("sway refused the binding events: " + *reply);
                   }
               });
}

SwayGlobalKeyboard::~SwayGlobalKeyboard() {
    // Both removals have to be sent while this object still holds the connection. `release` then
    // keeps the unique_ptr from deleting it before sway has answered them.
    unregisterHotKey();
    setEscapeHandler(nullptr);
    ipc_.release()->closeWhenIdle();
}

std::unique_ptr<SwayGlobalKeyboard> SwayGlobalKeyboard::fromEnvironment() {
    QString socket = qEnvironmentVariable("SWAYSOCK");
    if (socket.isEmpty()) {
        return nullptr;
    }
    return std::make_unique<SwayGlobalKeyboard>(socket);
}

bool SwayGlobalKeyboard::startMonitoring(KeyHandler, KeyHandler) {
    return false;
}

HotKeyStatus SwayGlobalKeyboard::registerHotKey(std::uint16_t keyCode,
                                                std::uint32_t hotKeyModifiers,
                                                std::function<void()> onPressed,
                                                std::function<void()> onReleased) {
    // The old shortcut goes first, even if the new one is then turned down: after a failure no hot
    // key is registered.
    unregisterHotKey();
    std::optional<std::string> combo = SwayBindings::combo(keyCode, hotKeyModifiers);
    if (!combo) {
        return {HotKeyStatus::Result::unsupportedKey, -1};
    }
    if (ipc_->isClosed()) {
        return {HotKeyStatus::Result::failed, -2};
    }
    // Stored before binding, because `bindHotKey` reads the combination from the member.
    hotKeyCombo_ = std::move(combo);
    onPressed_ = std::move(onPressed);
    onReleased_ = std::move(onReleased);
    bindHotKey();
    // Means that the command was handed over, not that sway accepted it; a refusal arrives later
    // and is only logged.
    return {};
}

void SwayGlobalKeyboard::unregisterHotKey() {
    // Cleared first, so a press event that is still on its way finds no handler. Without a stored
    // combination the rest does nothing, so repeated calls are harmless.
    onPressed_ = nullptr;
    onReleased_ = nullptr;
    if (hotKeyCombo_) {
        run(SwayBindings::unbind(*hotKeyCombo_, true), "removing the shortcut binding");
        hotKeyCombo_.reset();
    }
}

void SwayGlobalKeyboard::setEscapeHandler(std::function<void()> onEscape) {
    // Only a change between having a handler and having none reaches sway. Replacing one handler
    // by another keeps the existing binding.
    bool wasBound = static_cast<bool>(onEscape_);
    onEscape_ = std::move(onEscape);
    if (onEscape_ && !wasBound) {
        bindEscape();
    } else if (!onEscape_ && wasBound) {
        run(SwayBindings::unbind(kEscapeCombo, false), "removing the Escape binding");
    }
}

// Requires a stored combination. It always adds the release twin, which is why `unregisterHotKey`
// removes with `true`.
void SwayGlobalKeyboard::bindHotKey() {
    if (auto command = SwayBindings::bind(*hotKeyCombo_, SwayBindings::kPressMarker,
                                          SwayBindings::kReleaseMarker)) {
        run(*command, "binding the shortcut " + *hotKeyCombo_);
    }
}

void SwayGlobalKeyboard::bindEscape() {
    if (auto command = SwayBindings::bind(kEscapeCombo, SwayBindings::kEscapeMarker, {})) {
        run(*command, "binding Escape");
    }
}

// `what` moves into the callback because the answer comes after this call has returned, when the
// caller's text may be gone.
void SwayGlobalKeyboard::run(const std::string& command, std::string what) {
    ipc_->send(SwayIpcMessage::runCommand, command,
               [what = std::move(what)](std::optional<std::string> reply) {
                   if (!reply) {
                       return;  // the closed connection is logged once
                   }
                   if (std::optional<std::string> error = SwayBindings::commandError(*reply)) {
                       Log::error("sway refused " + what + ": " + *error);
                   }
               });
}

void SwayGlobalKeyboard::eventArrived(const SwayIpcMessage& message) {
    if (message.type == SwayIpcMessage::workspaceEvent) {
        // A configuration reload drops the bindings made at run time.
        nlohmann::json event = nlohmann::json::parse(message.payload, nullptr, false);
        // `value` throws on anything but an object, so the type is tested first; a payload that
        // failed to parse is no object either.
        if (event.is_object() && event.value("change", nlohmann::json()) == "reload") {
            if (hotKeyCombo_) {
                bindHotKey();
            }
            if (onEscape_) {
                bindEscape();
            }
        }
        return;
    }
    if (message.type != SwayIpcMessage::bindingEvent) {
        return;
    }
    std::optional<std::string> marker = SwayBindings::markerOfEvent(message.payload);
    if (!marker) {
        return;
    }
    // A copy, because the handler may unregister the hot key or replace the Escape handler, which
    // would destroy the stored function while it is running. It stays empty for an unknown marker.
    std::function<void()> handler;
    if (*marker == SwayBindings::kPressMarker) {
        handler = onPressed_;
    } else if (*marker == SwayBindings::kReleaseMarker) {
        handler = onReleased_;
    } else if (*marker == SwayBindings::kEscapeMarker) {
        handler = onEscape_;
    }
    if (handler) {
        handler();
    }
}

}  // namespace murmel
