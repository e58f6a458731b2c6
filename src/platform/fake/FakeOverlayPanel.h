#pragma once

#include <optional>

#include "platform/OverlayPanel.h"

namespace murmel {

// An overlay panel that only records what is done to it. Fades complete at
// once as far as alpha() is concerned (it reads the target), like the real
// panels.
class FakeOverlayPanel final : public OverlayPanel {
public:
    struct Fade {
        double target = 0;
        Seconds duration{0};

        bool operator==(const Fade&) const = default;
    };

    explicit FakeOverlayPanel(Rect frame = Rect(0, 0, 100, 100)) : frame_(frame) {}

    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override {
        frame_ = frame;
        ++setFrameCount_;
    }
    void showWithoutActivating() override {
        visible_ = true;
        ++showCount_;
    }
    void hide() override { visible_ = false; }
    bool isVisible() const override { return visible_; }
    double alpha() const override { return alpha_; }
    void setAlpha(double alpha) override {
        alpha_ = alpha;
        fade_.reset();
    }
    void animateAlpha(double target, Seconds duration) override {
        alpha_ = target;
        fade_ = Fade{target, duration};
    }

    // Test control.
    // The fade last started, none when none ran since the last setAlpha.
    const std::optional<Fade>& fade() const { return fade_; }
    int setFrameCount() const { return setFrameCount_; }
    int showCount() const { return showCount_; }

private:
    Rect frame_;
    bool visible_ = false;
    double alpha_ = 1;
    std::optional<Fade> fade_;
    int setFrameCount_ = 0;
    int showCount_ = 0;
};

}  // namespace murmel
