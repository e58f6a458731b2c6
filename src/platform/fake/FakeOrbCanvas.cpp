/*
 * Counts the frames it is given and keeps a copy of the latest.
 */
#include "platform/fake/FakeOrbCanvas.h"

namespace murmel {

FakeOrbCanvas::FakeOrbCanvas(OrbViewSize size, double pixelRatio)
    : size_(size), pixelRatio_(pixelRatio) {}

void FakeOrbCanvas::draw(const OrbFrame& frame) {
    ++drawCount_;
    lastFrame_ = frame;
}

}  // namespace murmel
