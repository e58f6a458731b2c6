/*
 * Builds the shortcut values that the recorder produces and the monitor watches, and converts them
 * to and from JSON. A trigger is either a lone modifier key, named by ModifierKey, or a key with
 * modifiers, named by KeyName. The factories return none for keys that don't qualify, and fromJson
 * returns none for text of the wrong shape, so callers must check before use.
 */
#include "shortcut/Trigger.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "shortcut/KeyName.h"
#include "shortcut/ModifierKey.h"

namespace murmel {

Trigger::Trigger(std::uint16_t keyCode, std::uint64_t modifiers, bool modifierOnly,
                 std::string name)
    : keyCode(keyCode), modifiers(modifiers), modifierOnly(modifierOnly), name(std::move(name)) {}

const Trigger& Trigger::rightCommand() {
    // The dereference depends on the right Super key being in the ModifierKey table.
    static const Trigger trigger = *modifier(VirtualKey::rightSuper);
    return trigger;
}

const std::vector<Trigger>& Trigger::presets() {
    static const std::vector<Trigger> list = [] {
        std::vector<Trigger> result;
        for (std::uint16_t keyCode :
             {VirtualKey::rightSuper, VirtualKey::rightAlt, VirtualKey::rightCtrl,
              VirtualKey::rightShift, VirtualKey::fn}) {
            if (auto trigger = modifier(keyCode)) {
                result.push_back(std::move(*trigger));
            }
        }
        return result;
    }();
    return list;
}

std::optional<Trigger> Trigger::modifier(std::uint16_t keyCode) {
    auto name = ModifierKey::name(keyCode);
    if (!name) {
        return std::nullopt;
    }
    // The key itself is the whole shortcut, so no accompanying modifiers are stored.
    return Trigger(keyCode, 0, true, std::move(*name));
}

std::optional<Trigger> Trigger::combo(const KeyEvent& event) {
    const bool functionKey = KeyName::functionKeys().contains(event.keyCode);
    // A function key stands on its own; another key needs at least one modifier from shortcutMask,
    // or it would be taken away from ordinary typing.
    if (!functionKey && (event.modifierFlags & ModifierFlag::shortcutMask) == 0) {
        return std::nullopt;
    }
    // Caps lock, fn, keypad and the left/right bits are not part of a combo.
    const std::uint64_t modifiers = event.modifierFlags & ModifierFlag::comboMask;
    // The name is made from the masked modifiers, so the text shows just what is stored.
    return Trigger(event.keyCode, modifiers, false,
                   KeyName::symbols(modifiers) + KeyName::name(event));
}

// Translates the stored flags into the separate bit layout passed to registerHotKey: Ctrl+Alt
// becomes 0x1000 | 0x800, which is 0x1800.
std::uint32_t Trigger::carbonModifiers() const {
    std::uint32_t bits = 0;
    if ((modifiers & ModifierFlag::command) != 0) {
        bits |= 0x100;
    }
    if ((modifiers & ModifierFlag::shift) != 0) {
        bits |= 0x200;
    }
    if ((modifiers & ModifierFlag::option) != 0) {
        bits |= 0x800;
    }
    if ((modifiers & ModifierFlag::control) != 0) {
        bits |= 0x1000;
    }
    return bits;
}

std::optional<std::string> Trigger::toJson() const {
    // These keys and value types must match what fromJson looks for, since it rejects an object
    // that lacks one of them.
    nlohmann::json object{
        {"keyCode", keyCode},
        {"modifiers", modifiers},
        {"modifierOnly", modifierOnly},
        {"name", name},
    };
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // the name is not valid UTF-8
    }
}

std::optional<Trigger> Trigger::fromJson(std::string_view json) {
    // Without exceptions, malformed text parses to a discarded value, which is not an object and
    // so fails the next check.
    const auto object = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!object.is_object()) {
        return std::nullopt;
    }
    auto keyCode = object.find("keyCode");
    auto modifiers = object.find("modifiers");
    auto modifierOnly = object.find("modifierOnly");
    auto name = object.find("name");
    if (keyCode == object.end() || modifiers == object.end() || modifierOnly == object.end() ||
        name == object.end()) {
        return std::nullopt;
    }
    // Whole non-negative numbers only: the parser keeps fractions, exponents,
    // negative numbers and numbers beyond 64 bits apart from these.
    if (!keyCode->is_number_unsigned() || !modifiers->is_number_unsigned() ||
        !modifierOnly->is_boolean() || !name->is_string()) {
        return std::nullopt;
    }
    // Read at full width and checked before narrowing: 65585 cast straight to 16 bits would wrap
    // to 49, the code of Space.
    const auto code = keyCode->get<std::uint64_t>();
    if (code > std::numeric_limits<std::uint16_t>::max()) {
        return std::nullopt;
    }
    // The name is taken as stored and not derived again from the key code.
    return Trigger(static_cast<std::uint16_t>(code), modifiers->get<std::uint64_t>(),
                   modifierOnly->get<bool>(), name->get<std::string>());
}

}  // namespace murmel
