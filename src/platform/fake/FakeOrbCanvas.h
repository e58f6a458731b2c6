#pragma once

#include <optional>

#include "platform/OrbCanvas.h"

namespace murmel {

// An orb canvas that keeps the frames it is given instead of showing them.
class FakeOrbCanvas final : public OrbCanvas {
public:
    explicit FakeOrbCanvas(OrbViewSize size = {170.0, 170.0}, double pixelRatio = 1.0);

    bool canBeSeen() const override { return visible_; }
    OrbViewSize viewSize() const override { return size_; }
    double pixelRatio() const override { return pixelRatio_; }
    OrbRenderMode renderMode() const override { return renderMode_; }
    void draw(const OrbFrame& frame) override;

    // Test control.
    void setVisible(bool visible) { visible_ = visible; }
    void setSize(OrbViewSize size) { size_ = size; }
    void setPixelRatio(double ratio) { pixelRatio_ = ratio; }
    void setRenderMode(OrbRenderMode mode) { renderMode_ = mode; }
    // How many frames were drawn so far.
    int drawCount() const { return drawCount_; }
    // A copy of the latest frame, none before the first.
    const std::optional<OrbFrame>& lastFrame() const { return lastFrame_; }

private:
    OrbViewSize size_;
    double pixelRatio_;
    bool visible_ = true;
    OrbRenderMode renderMode_ = OrbRenderMode::translucent;
    int drawCount_ = 0;
    std::optional<OrbFrame> lastFrame_;
};

}  // namespace murmel
