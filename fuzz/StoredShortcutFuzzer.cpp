// The stored shortcut (the JSON kept as data in the settings): whatever reads
// as a shortcut is written in a form that reads back as the same shortcut.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzFolder.h"
#include "shortcut/Trigger.h"

using murmel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto trigger =
        murmel::Trigger::fromJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!trigger) {
        return 0;
    }
    (void)trigger->carbonModifiers();
    const auto json = trigger->toJson();
    require(json.has_value(), "a shortcut read from JSON cannot be written as JSON");
    require(murmel::Trigger::fromJson(*json) == trigger, "the shortcut changed on the way back");
    return 0;
}
