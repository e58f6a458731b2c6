#pragma once

#include <functional>
#include <memory>

namespace murmel {

// Shared state of one scheduled piece of work. The run loop that scheduled it
// checks `cancelled` before running it; `onCancel` lets a backend release what
// it holds (a timer object, a queue entry) as soon as the work is cancelled.
struct TaskToken {
    bool cancelled = false;
    std::function<void()> onCancel;

    void cancel() {
        if (cancelled) {
            return;
        }
        cancelled = true;
        if (onCancel) {
            auto release = std::move(onCancel);
            onCancel = nullptr;
            release();
        }
    }
};

// Owns a delayed or repeating piece of work on the main run loop. Dropping the
// handle cancels the work, so a component that goes away takes its timers with
// it. Main thread only.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<TaskToken> token) : token_(std::move(token)) {}
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;
    TaskHandle(TaskHandle&& other) noexcept = default;
    TaskHandle& operator=(TaskHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            token_ = std::move(other.token_);
        }
        return *this;
    }
    ~TaskHandle() { cancel(); }

    void cancel() {
        if (token_) {
            token_->cancel();
            token_.reset();
        }
    }

    // True while the work is scheduled and not cancelled. A one-shot task that
    // has run still reads as active until the handle is reset or cancelled.
    bool isActive() const { return token_ && !token_->cancelled; }

private:
    std::shared_ptr<TaskToken> token_;
};

}  // namespace murmel
