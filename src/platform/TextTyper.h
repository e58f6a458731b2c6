#pragma once

#include <string_view>

namespace murmel {

// Types text into whatever window has the keyboard focus, character by
// character, where the desktop offers Murmel no clipboard to paste from. The
// user's clipboard is never touched. Main thread only.
class TextTyper {
public:
    virtual ~TextTyper() = default;

    // True when this process may type into other applications now.
    virtual bool canTypeText() const = 0;

    // Types `utf8` as keys. Characters that have no key (see the
    // implementation) are left out. Does nothing when it cannot type.
    virtual void typeText(std::string_view utf8) = 0;
};

}  // namespace murmel
