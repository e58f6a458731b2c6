#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "keys/VirtualKey.h"
#include "platform/RecorderWindow.h"
#include "shortcut/Trigger.h"

namespace murmel {

// Captures a new shortcut from the keyboard: shows the recorder window, asking
// the user to press the new shortcut, and hands the result to the completion
// of `record`: a lone-modifier trigger when a modifier key (left and right told
// apart) went down and up with no other key typed in between, a combo trigger
// for a key that makes one (Trigger::combo), or none when the user pressed
// Escape or closed the window. A key that makes no combo shows a hint and the
// recording goes on. One recorder serves every recording of the run. Main
// thread only.
class ShortcutRecorder {
public:
    using Completion = std::function<void(std::optional<Trigger>)>;

    static constexpr std::string_view kWindowTitle = "Murmel Shortcut";
    static constexpr std::string_view kPrompt = "Press the new shortcut";
    static constexpr std::string_view kDetail =
        "A single key like Right Alt, a combo like Ctrl+Alt+Space, or an F-key.\n"
        "Press Esc to cancel.";
    static constexpr std::string_view kHint = "Add Super, Ctrl or Alt, or use an F-key";

    // `window` outlives the recorder.
    explicit ShortcutRecorder(RecorderWindow& window);
    // Hides the window of an open recording; its completion is not called.
    ~ShortcutRecorder();
    ShortcutRecorder(const ShortcutRecorder&) = delete;
    ShortcutRecorder& operator=(const ShortcutRecorder&) = delete;

    // Shows the window and starts recording. `completion` is called exactly
    // once, on the main thread, after the window has been hidden. Ignored while
    // a recording is open: that completion is neither kept nor ever called.
    void record(Completion completion);

    // The user closed the window: the open recording ends with none.
    void windowWillClose();

    // Whether a recording is open (the window is shown for it).
    bool isRecording() const { return recording_; }

private:
    void handleKey(RecorderKeyKind kind, const KeyEvent& event);
    void flagsChanged(const KeyEvent& event);
    void keyDown(const KeyEvent& event);
    // Ends the recording and calls the completion with `result`.
    void finish(std::optional<Trigger> result);

    RecorderWindow& window_;
    bool recording_ = false;   // a recording is open and its window shown
    bool monitoring_ = false;  // keys of the window are acted upon
    Completion completion_;
    // The modifier key that went down last with no other key typed since.
    std::optional<std::uint16_t> lastModifier_;
    std::shared_ptr<ShortcutRecorder*> self_;  // lifetime token for the window's callbacks
};

}  // namespace murmel
