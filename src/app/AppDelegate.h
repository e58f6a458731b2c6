#pragma once

#include <memory>

#include "platform/Clock.h"
#include "platform/RunLoop.h"

namespace murmel {

// The platform services the controller works with, built by the composition
// root (main.cpp) or by a test from fakes. Non-owning: they outlive the
// controller.
struct Platform {
    RunLoop& runLoop;
    Clock& clock;
};

// The application controller: owns every long-lived component and wires their
// callbacks together in one launch routine.
class AppDelegate {
public:
    explicit AppDelegate(Platform platform);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch routine; run once, on the main thread, when the event loop runs.
    void applicationDidFinishLaunching();

private:
    Platform platform_;
    bool pressStoppedDictation_ = false;
};

}  // namespace murmel
