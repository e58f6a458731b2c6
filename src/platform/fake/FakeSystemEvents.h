#pragma once

#include "platform/SystemEvents.h"

namespace murmel {

// System notices raised by the test.
class FakeSystemEvents final : public SystemEvents {
public:
    // Test control.
    void screensSleep() {
        if (onScreensSleep) {
            onScreensSleep();
        }
    }
    void screensWake() {
        if (onScreensWake) {
            onScreensWake();
        }
    }
};

}  // namespace murmel
