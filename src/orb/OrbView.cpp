#include "orb/OrbView.h"

#include <algorithm>
#include <cmath>

#include "orb/OrbWobble.h"
#include "settings/OrbColor.h"

namespace murmel {

namespace {

const Color kWhite{1.0, 1.0, 1.0, 1.0};

// The share of a gap that smoothing closes over `dt` seconds when it closes
// `rate` of it per 1/60 s.
double smoothingShare(double rate, double dt) {
    return 1.0 - std::pow(1.0 - rate, 60.0 * dt);
}

}  // namespace

OrbView::OrbView(RunLoop& runLoop, Clock& clock, OrbCanvas& canvas)
    : voiceLevel([] { return 0.0f; }),
      runLoop_(runLoop),
      clock_(clock),
      canvas_(canvas),
      mesh_(kSubdivisions),
      wobbleField_(mesh_.vertices()),
      points_(mesh_.vertices().size()),
      depths_(mesh_.vertices().size(), 0.0),
      lastTick_(clock.monotonicSeconds()) {
    setTint(OrbColor(OrbColor::pink).color());
}

void OrbView::setTint(const Color& tint) {
    tint_ = tint;
    activeTint_ = blend(tint, kWhite, kActiveTintShare);
}

void OrbView::startAnimating() {
    if (timer_.isActive()) {
        return;
    }
    lastTick_ = clock_.monotonicSeconds();
    startTimer(false);
}

void OrbView::startTimer(bool paired) {
    pairedTicks_ = paired;
    // The handle belongs to this view and cancels the ticks when the view
    // goes, so a tick never reaches a destroyed view.
    timer_ = runLoop_.every(paired ? 2 * kTickInterval : kTickInterval, [this] { timerFired(); });
}

bool OrbView::isFullyIdle() const {
    return !isDictating_ && focus_ < kIdleLimit && voice_ < kIdleLimit;
}

void OrbView::timerFired() {
    // While fully idle only every second tick draws. Both ticks of a pair
    // then run on one firing of a timer at half the rate, the skipped one
    // first: the frames and the state are those of ticks 1/60 s apart, and
    // the process wakes half as often.
    tick();
    if (pairedTicks_ && isFullyIdle()) {
        tick();
    }
    // Pair from a point where the next tick is a skipped one; back to single
    // ticks as soon as the orb wakes.
    const bool pair = isFullyIdle() && !skipNextFrame_;
    if (pair != pairedTicks_ && (pair || !isFullyIdle())) {
        startTimer(pair);
    }
}

void OrbView::setDictating(bool dictating) {
    isDictating_ = dictating;
    if (dictating && pairedTicks_ && timer_.isActive()) {
        startTimer(false);  // a waking orb answers on the next 1/60 s
    }
}

void OrbView::stopAnimating() {
    timer_.cancel();
}

int OrbView::depthBand(double depth) {
    const double u = (depth + 1.5) / 3.0 * 5.0;
    if (!(u >= 1.0)) {
        return 0;
    }
    if (u >= 4.0) {
        return 4;
    }
    return static_cast<int>(u);
}

double OrbView::strokeAlpha(int band, double focus) {
    return (focus * 0.45 + 0.55) * (band * (-0.25) * 0.75 + 0.95);
}

double OrbView::sphereRadius(double side, double time, double focus, double voice,
                             const Motion::Profile& profile) {
    return side * (0.012 * std::sin(0.9 * time) * (1.0 - focus) + 0.21 + 0.04 * focus +
                   profile.swell * voice);
}

double OrbView::tiltAngle(double time) {
    return 0.35 + 0.15 * std::sin(0.15 * time);
}

Color OrbView::blend(const Color& from, const Color& to, double fraction) {
    const auto mix = [fraction](double a, double b) { return a + (b - a) * fraction; };
    return {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue),
            mix(from.alpha, to.alpha)};
}

void OrbView::tick() {
    const Motion::Profile& profile = motion_.profile();

    const double now = clock_.monotonicSeconds();
    const double dt = std::min(now - lastTick_, kMaxTickGap);
    lastTick_ = now;

    const double level = voiceLevel ? static_cast<double>(voiceLevel()) : 0.0;
    const double rate = voice_ < level ? profile.attack : profile.release;
    voice_ += (level - voice_) * smoothingShare(rate, dt);

    const double target = isDictating_ ? 1.0 : 0.0;
    focus_ += (target - focus_) * smoothingShare(profile.wake, dt);

    time_ += dt;
    spin_ += dt * (focus_ * profile.spin + 0.1);
    phase_ += dt * (focus_ * profile.flowFocus + 0.22 + voice_ * profile.flowVoice);

    // A fully idle orb is drawn on every second tick only, beginning with a
    // skipped one; its state still advances on every tick.
    if (!isDictating_ && focus_ < kIdleLimit && voice_ < kIdleLimit) {
        const bool drawThisTick = skipNextFrame_;
        skipNextFrame_ = !skipNextFrame_;
        if (!drawThisTick) {
            return;
        }
    }

    if (!canvas_.canBeSeen()) {
        return;
    }
    drawFrame();
}

void OrbView::drawFrame() {
    const Motion::Profile& profile = motion_.profile();

    const OrbViewSize size = canvas_.viewSize();
    const double side = std::min(size.width, size.height);
    const double cx = size.width * 0.5;
    const double cy = size.height * 0.5;

    const double radius = sphereRadius(side, time_, focus_, voice_, profile);
    const double amplitude = focus_ * profile.wobbleFocus + 0.06 + voice_ * profile.wobbleVoice;
    const double tilt = tiltAngle(time_);
    const double cs = std::cos(spin_);
    const double ss = std::sin(spin_);
    const double ct = std::cos(tilt);
    const double st = std::sin(tilt);

    const std::vector<Vec3>& vertices = mesh_.vertices();
    wobbleField_.evaluate(phase_, wobble_);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const Vec3& v = vertices[i];
        const double k = 1.0 + amplitude * wobble_[i];
        const double px = k * v.x;
        const double py = k * v.y;
        const double pz = k * v.z;
        // Turn about the vertical axis, then tilt about the horizontal one.
        const double x1 = cs * px + ss * pz;
        const double z1 = cs * pz - ss * px;
        const double y2 = ct * py - st * z1;
        const double z2 = st * py + ct * z1;
        const double f = kEyeDistance / (z2 + kEyeDistance);
        points_[i] = {cx + radius * x1 * f, cy + radius * y2 * f};
        depths_[i] = z2;
    }

    for (OrbBand& band : frame_.bands) {
        band.segments.clear();
    }
    for (const auto& [a, b] : mesh_.edges()) {
        const double depth = (depths_[a] + depths_[b]) * 0.5;
        frame_.bands[depthBand(depth)].segments.push_back({points_[a], points_[b]});
    }

    const OrbRenderMode mode = canvas_.renderMode();
    const bool shaped = mode == OrbRenderMode::shapeMask;
    const Color line = blend(tint_, activeTint_, 0.6 * focus_);
    double lineWidth = 0.8 + 0.6 * focus_;
    if (shaped) {
        // A shape shows a pixel fully or not at all: the near lines opaque,
        // in the full colour, wide enough to stay unbroken, and no glow (its
        // faint halo would show as solid blotches).
        lineWidth = std::max(lineWidth, kMinShapedLineWidth / std::max(canvas_.pixelRatio(), 0.1));
        for (int k = kShapedBandCount; k < OrbFrame::kBandCount; ++k) {
            frame_.bands[k].segments.clear();
        }
    }
    for (int k = 0; k < OrbFrame::kBandCount; ++k) {
        OrbBand& band = frame_.bands[k];
        band.color = line;
        band.color.alpha = shaped ? 1.0 : strokeAlpha(k, focus_);
        band.lineWidth = lineWidth;
    }
    frame_.glow.color = line;
    frame_.glow.opacity = shaped ? 0.0f : static_cast<float>(0.35 + 0.5 * focus_);
    frame_.glow.radius = 1.5 + 5.0 * focus_ + profile.glow * voice_;
    frame_.mode = mode;
    frame_.size = size;
    frame_.radius = radius;
    frame_.tilt = tilt;

    canvas_.draw(frame_);
}

}  // namespace murmel
