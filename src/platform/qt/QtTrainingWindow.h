#pragma once

#include <memory>

#include "platform/TrainingWindow.h"

class QWidget;

namespace murmel {

// The voice training window as an ordinary top-level Qt window titled "Train
// to My Voice": a heading, the sentence in large type, a level meter, a
// message line, the adaptation's progress bar, and the buttons "Redo
// Previous", "Record"/"Stop" and "Cancel"/"Close". The buttons take no
// keyboard focus, so that Space always reaches the window and starts or stops
// the recording. Its parts carry object names (heading, sentence, level,
// message, progress, redo, record, cancel) for tests and accessibility tools.
// Main thread; needs a QApplication.
class QtTrainingWindow final : public TrainingWindow {
public:
    QtTrainingWindow();
    ~QtTrainingWindow() override;
    QtTrainingWindow(const QtTrainingWindow&) = delete;
    QtTrainingWindow& operator=(const QtTrainingWindow&) = delete;

    void setView(const TrainingView& view) override;
    void setLevel(float level) override;
    void show() override;
    void hide() override;
    bool isVisible() const override;

    // For tests.
    QWidget& widget();

private:
    class Window;
    std::unique_ptr<Window> window_;
};

}  // namespace murmel
