#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Clock.h"

namespace murmel {

using Bytes = std::vector<std::uint8_t>;

// One stored preference: text, a boolean, a date or raw data.
using PreferenceValue = std::variant<std::string, bool, WallTime, Bytes>;

// The per-user preferences store: a typed key/value map that survives restarts.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    virtual std::optional<PreferenceValue> value(const std::string& key) const = 0;
    virtual void setValue(const std::string& key, PreferenceValue value) = 0;
    virtual void removeValue(const std::string& key) = 0;
};

}  // namespace murmel
