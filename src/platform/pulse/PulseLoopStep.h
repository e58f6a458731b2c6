#pragma once

#include <pulse/thread-mainloop.h>

#include <functional>
#include <utility>

namespace murmel {

// One step that runs on a PulseAudio loop's own thread, at most once per
// request: asking again before it has run asks for nothing more. Creating a
// connection may read configuration, ask the X server for the sound server's
// address or resolve a host name, which is why connections are made there.
// Called with the loop's lock held or before its thread starts.
class PulseLoopStep {
public:
    explicit PulseLoopStep(std::function<void()> step) : step_(std::move(step)) {}
    PulseLoopStep(const PulseLoopStep&) = delete;
    PulseLoopStep& operator=(const PulseLoopStep&) = delete;

    void schedule(pa_threaded_mainloop* loop) {
        if (due_) {
            return;
        }
        due_ = true;
        pa_mainloop_api_once(
            pa_threaded_mainloop_get_api(loop),
            [](pa_mainloop_api*, void* self) {
                auto* step = static_cast<PulseLoopStep*>(self);
                step->due_ = false;
                step->step_();
            },
            this);
    }

    bool isDue() const { return due_; }

private:
    std::function<void()> step_;
    bool due_ = false;
};

}  // namespace murmel
