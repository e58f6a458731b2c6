#pragma once

#include <functional>
#include <optional>
#include <string>

namespace murmel {

// What the voice training window shows at one moment, as plain data.
struct TrainingView {
    std::string heading;   // "Sentence 3 of 50", "Adapting to your voice", …
    std::string sentence;  // the sentence to read aloud, in large type (empty: none)
    std::string message;   // a hint, a recording refused with its reason, or the result
    // The record button: offered, and whether it stops a recording running now.
    bool canRecord = false;
    bool isRecording = false;
    // "Redo Previous": takes back the latest accepted recording.
    bool canRedo = false;
    // Progress of the adaptation from 0 to 1; none outside it.
    std::optional<double> progress;
    // The last button: "Cancel" while training, "Close" once it is over.
    bool isOver = false;

    bool operator==(const TrainingView&) const = default;
};

// The window of the guided voice training: one sentence at a time, a level
// meter, the record, redo and cancel buttons, then the adaptation's progress
// and its result. Space (or the record button) starts and stops a recording.
// Main thread only; callbacks are skipped when empty.
class TrainingWindow {
public:
    virtual ~TrainingWindow() = default;

    virtual void setView(const TrainingView& view) = 0;
    // The microphone's level, 0 to 1, shown by the meter while recording.
    virtual void setLevel(float level) = 0;
    // Brings the window to the front, activated, with the keyboard focus.
    virtual void show() = 0;
    // Removes the window from the screen (`onClose` is not called).
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;

    // Space or the record button.
    std::function<void()> onRecord;
    // "Redo Previous".
    std::function<void()> onRedo;
    // The last button, "Cancel" or "Close".
    std::function<void()> onCancel;
    // The user closed the window (the window manager's close command); it is
    // already off the screen.
    std::function<void()> onClose;
};

}  // namespace murmel
