#pragma once

#include <functional>

#include "platform/Clock.h"
#include "platform/TaskHandle.h"

namespace murmel {

// The main thread's run loop. Everything the user sees and every decision runs
// there; other threads only hand work to it through `post`.
class RunLoop {
public:
    virtual ~RunLoop() = default;

    // Runs `work` on the main thread soon, after work posted before it.
    // Callable from any thread.
    virtual void post(std::function<void()> work) = 0;

    // Runs `work` once on the main thread after `delay`, unless the returned
    // handle is cancelled or dropped first. Main thread only.
    [[nodiscard]] virtual TaskHandle after(Seconds delay, std::function<void()> work) = 0;

    // Runs `work` on the main thread every `interval` until the returned handle
    // is cancelled or dropped. Main thread only.
    [[nodiscard]] virtual TaskHandle every(Seconds interval, std::function<void()> work) = 0;
};

}  // namespace murmel
