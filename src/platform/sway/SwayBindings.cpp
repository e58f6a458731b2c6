/*
 * Writes the sway commands that add and remove key bindings, and reads the JSON that sway sends
 * back. The functions keep no state: a combination built from key code and modifiers goes into the
 * bind and unbind commands, and the marker given when binding is recovered from the event. Writing
 * and reading share one prefix and one marker check, so they agree on what counts as ours.
 * Malformed JSON yields an empty result or an error text, not an exception.
 */
#include "platform/sway/SwayBindings.h"

#include <nlohmann/json.hpp>

#include "keys/KeysymName.h"

namespace murmel::SwayBindings {
namespace {

// The trailing blank is part of the prefix: its length is also where the marker starts when an
// event is read.
constexpr std::string_view kNop = "nop ";

struct ModifierName {
    std::uint32_t bit;
    std::string_view name;
};

// sway's modifier names, in the order the bindings are written.
constexpr ModifierName kModifiers[] = {
    {0x1000, "Ctrl"},
    {0x0800, "Mod1"},
    {0x0200, "Shift"},
    {0x0100, "Mod4"},
};

// A string member of a JSON object; empty when missing or of another type.
std::string stringMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        return {};
    }
    auto member = object.find(key);
    return member != object.end() && member->is_string() ? member->get<std::string>()
                                                         : std::string();
}

}  // namespace

// Modifiers follow the table's order, not the bits': 0x0300 with the keysym "k" gives
// "Shift+Mod4+k".
std::optional<std::string> combo(std::uint16_t keyCode, std::uint32_t hotKeyModifiers) {
    std::optional<std::string_view> key = keysymName(keyCode);
    if (!key) {
        return std::nullopt;
    }
    std::string text;
    std::uint32_t known = 0;
    for (const ModifierName& modifier : kModifiers) {
        // Collects every bit of the table, set or not. A bit left over, such as 0x0400, then
        // refuses the whole combination instead of silently binding a different one.
        known |= modifier.bit;
        if ((hotKeyModifiers & modifier.bit) != 0) {
            text.append(modifier.name).append("+");
        }
    }
    if ((hotKeyModifiers & ~known) != 0) {
        return std::nullopt;
    }
    return text.append(*key);
}

// The narrow alphabet also keeps out blanks, commas and semicolons; sway separates commands at the
// last two, so a marker could otherwise start a second command.
bool isMarker(std::string_view marker) {
    if (marker.empty() || marker.size() > 64) {
        return false;
    }
    for (char c : marker) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> bind(std::string_view combo, std::string_view pressMarker,
                                std::optional<std::string_view> releaseMarker) {
    if (!isMarker(pressMarker) || (releaseMarker && !isMarker(*releaseMarker))) {
        return std::nullopt;
    }
    // sway runs a held key's press binding again at the keyboard's repeat rate
    // (modifiers too); each run would read as a new press.
    std::string command = "bindsym --no-repeat ";
    command.append(combo).append(" ").append(kNop).append(pressMarker);
    if (releaseMarker) {
        command.append("; bindsym --release ")
            .append(combo)
            .append(" ")
            .append(kNop)
            .append(*releaseMarker);
    }
    return command;
}

// `withRelease` has to match whether a release marker was given to `bind`, as press and release
// are separate bindings in sway.
std::string unbind(std::string_view combo, bool withRelease) {
    std::string command = "unbindsym ";
    command.append(combo);
    if (withRelease) {
        command.append("; unbindsym --release ").append(combo);
    }
    return command;
}

std::optional<std::string> markerOfEvent(std::string_view payload) {
    nlohmann::json event = nlohmann::json::parse(payload, nullptr, false);
    // `stringMember` returns an empty string for anything but an object, so the lookups of
    // "binding" are reached only with a real object.
    if (stringMember(event, "change") != "run" || !event.contains("binding")) {
        return std::nullopt;
    }
    std::string text = stringMember(event["binding"], "command");
    // Searching backwards from position 0 tests the start only. "nop murmel-escape" gives
    // "murmel-escape"; a user's own command without the prefix is ignored.
    if (text.rfind(kNop, 0) != 0 || !isMarker(std::string_view(text).substr(kNop.size()))) {
        return std::nullopt;
    }
    return text.substr(kNop.size());
}

std::optional<std::string> commandError(std::string_view reply) {
    nlohmann::json results = nlohmann::json::parse(reply, nullptr, false);
    if (!results.is_array() || results.empty()) {
        return "unreadable reply";
    }
    for (const nlohmann::json& result : results) {
        // Compared as JSON values, so a missing or non-boolean "success" counts as a failure
        // instead of throwing.
        if (!result.is_object() || result.value("success", nlohmann::json()) != true) {
            std::string error = stringMember(result, "error");
            return error.empty() ? "refused" : error;
        }
    }
    return std::nullopt;
}

}  // namespace murmel::SwayBindings
