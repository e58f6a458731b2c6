#pragma once

#include <functional>

namespace murmel {

// Notices from the system about the displays. Each callback runs on the main
// thread and is skipped when empty.
class SystemEvents {
public:
    virtual ~SystemEvents() = default;

    // The displays went to sleep (screen saver or lock screen came on, or the
    // machine is about to suspend).
    std::function<void()> onScreensSleep;
    // The displays woke again.
    std::function<void()> onScreensWake;
};

}  // namespace murmel
