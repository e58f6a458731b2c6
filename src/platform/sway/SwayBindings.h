#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmel {

// The sway commands of Murmel's own key bindings. A binding runs `nop MARKER`,
// a command that does nothing but shows in the binding events, where Murmel
// knows it by its marker. Only our own names go into a command: the key's
// keysym from our table, fixed modifier names and markers of lower-case
// letters, digits and dashes.
namespace SwayBindings {

inline constexpr std::string_view kPressMarker = "murmel-shortcut-press";
inline constexpr std::string_view kReleaseMarker = "murmel-shortcut-release";
inline constexpr std::string_view kEscapeMarker = "murmel-escape";

// The binding's key combination for sway ("Mod4+Shift+k", "Super_R", "F5")
// from a virtual key code and hot-key modifier bits (Super 0x100, Shift 0x200,
// Alt 0x800, Ctrl 0x1000); none for a key without a keysym or unknown bits.
std::optional<std::string> combo(std::uint16_t keyCode, std::uint32_t hotKeyModifiers);

// A marker may hold 1 to 64 of [a-z0-9-].
bool isMarker(std::string_view marker);

// Binds the combo's press to `pressMarker` and, when given, its release to
// `releaseMarker` (one command line). None for an invalid marker.
std::optional<std::string> bind(std::string_view combo, std::string_view pressMarker,
                                std::optional<std::string_view> releaseMarker);

// Removes what bind() made.
std::string unbind(std::string_view combo, bool withRelease);

// The marker of a binding event that ran one of our nop bindings; none for
// any other event or a payload that is not such JSON.
std::optional<std::string> markerOfEvent(std::string_view payload);

// Whether a run-command reply reports success for every command; the first
// error text otherwise.
std::optional<std::string> commandError(std::string_view reply);

}  // namespace SwayBindings
}  // namespace murmel
