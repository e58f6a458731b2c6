#pragma once

#include <string>
#include <vector>

#include "platform/TrainingWindow.h"

namespace murmel {

// A training window for tests: it remembers what it shows; the test presses
// its buttons by calling the callbacks (onRecord, onRedo, onCancel) or closes
// it as the user would (closeByUser).
class FakeTrainingWindow final : public TrainingWindow {
public:
    void setView(const TrainingView& view) override { views_.push_back(view); }
    void setLevel(float level) override { levels_.push_back(level); }
    void show() override {
        visible_ = true;
        ++showCount_;
    }
    void hide() override { visible_ = false; }
    bool isVisible() const override { return visible_; }

    // Test control.
    const TrainingView& view() const {
        static const TrainingView none;
        return views_.empty() ? none : views_.back();
    }
    const std::vector<TrainingView>& views() const { return views_; }
    const std::vector<float>& levels() const { return levels_; }
    int showCount() const { return showCount_; }
    void closeByUser() {
        visible_ = false;
        if (onClose) {
            onClose();
        }
    }

private:
    std::vector<TrainingView> views_;
    std::vector<float> levels_;
    bool visible_ = false;
    int showCount_ = 0;
};

}  // namespace murmel
