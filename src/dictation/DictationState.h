#pragma once

#include <string_view>

namespace murmel {

// What Murmel is doing, as status bars show it.
enum class DictationState {
    idle,       // nothing listens, no text is on its way
    listening,  // the microphone is open
    finishing,  // listening has ended; the recogniser's final text is awaited
};

// "idle", "listening" or "finishing".
constexpr std::string_view stateName(DictationState state) {
    switch (state) {
        case DictationState::listening:
            return "listening";
        case DictationState::finishing:
            return "finishing";
        case DictationState::idle:
            break;
    }
    return "idle";
}

}  // namespace murmel
