#pragma once

#include <functional>
#include <vector>

#include "orb/Icosphere.h"
#include "orb/OrbFrame.h"
#include "orb/OrbWobbleField.h"
#include "platform/Clock.h"
#include "platform/OrbCanvas.h"
#include "platform/RunLoop.h"
#include "platform/TaskHandle.h"
#include "settings/Color.h"
#include "settings/Motion.h"

namespace murmel {

// The animated wireframe orb: an icosphere seen in perspective, slowly
// turning and tilting, with a soft glow. Idle, it drifts dimly; while
// dictating it brightens toward a lighter tint, thickens its lines, glows
// wider and swells and ripples with the voice. A 60 Hz tick advances the
// animation and hands each frame that is to be shown to the canvas. Main
// thread only.
class OrbView {
public:
    static constexpr int kSubdivisions = 3;
    static constexpr Seconds kTickInterval{1.0 / 60.0};
    static constexpr double kMaxTickGap = 0.1;        // seconds one tick may advance at most
    static constexpr double kActiveTintShare = 0.65;  // of the way from the tint to white
    static constexpr double kIdleLimit = 0.01;        // focus and voice below it count as idle
    static constexpr double kEyeDistance = 3.2;
    // Through a window shape (no translucency) the orb is drawn as crisp,
    // opaque lines at least one pixel wide, and only those of the nearest
    // depth bands: the farther ones, drawn faintly where pixels blend, would
    // fill the sphere solid.
    static constexpr double kMinShapedLineWidth = 1.0;  // pixels
    static constexpr int kShapedBandCount = 2;

    // `runLoop`, `clock` and `canvas` outlive the view.
    OrbView(RunLoop& runLoop, Clock& clock, OrbCanvas& canvas);
    OrbView(const OrbView&) = delete;
    OrbView& operator=(const OrbView&) = delete;

    // The current voice level, 0 (silence) to 1, read on every tick. Unset
    // reads as 0.
    std::function<float()> voiceLevel;

    // Whether dictation is listening; the orb wakes up toward it over the
    // following ticks.
    bool isDictating() const { return isDictating_; }
    void setDictating(bool dictating);

    // The motion style; its profile is read on every tick.
    Motion motion() const { return motion_; }
    void setMotion(Motion motion) { motion_ = motion; }

    // The base colour. Setting it also sets the active tint, the colour the
    // orb moves toward while dictating: the tint taken 0.65 of the way to white.
    const Color& tint() const { return tint_; }
    const Color& activeTint() const { return activeTint_; }
    void setTint(const Color& tint);

    // Ticks 60 times per second until stopped; does nothing while ticking.
    void startAnimating();
    // Stops the ticks; the animation continues from where it was on the next
    // start, without counting the time in between.
    void stopAnimating();
    bool isAnimating() const { return timer_.isActive(); }

    // Animation state.
    double time() const { return time_; }    // seconds of animation
    double spin() const { return spin_; }    // radians about the vertical axis
    double phase() const { return phase_; }  // wobble phase
    double voice() const { return voice_; }  // smoothed voice level, 0…1
    double focus() const { return focus_; }  // smoothed dictation state, 0 idle … 1 dictating

    // The wireframe, and where the latest drawn frame put each of its
    // vertices: position in view coordinates, and depth after the wobble,
    // turning and tilting (about −1 nearest … 1 farthest).
    const Icosphere& mesh() const { return mesh_; }
    const std::vector<OrbPoint>& points() const { return points_; }
    const std::vector<double>& depths() const { return depths_; }

    // Depth band of a line whose end points lie at average depth `depth`:
    // 0 (nearest, d ≤ −0.9) to 4 (farthest, d > 0.9), limits at −0.9, −0.3, 0.3
    // and 0.9 up to rounding (0.9 itself falls into band 3, 0.3 into band 3).
    static int depthBand(double depth);
    // Opacity of band `band`'s lines at `focus`.
    static double strokeAlpha(int band, double focus);
    // Radius of the sphere in a view whose shorter side is `side`.
    static double sphereRadius(double side, double time, double focus, double voice,
                               const Motion::Profile& profile);
    // Tilt of the sphere toward the viewer, radians, at animation time `time`.
    static double tiltAngle(double time);
    // `from` taken `fraction` of the way toward `to`, alpha included.
    static Color blend(const Color& from, const Color& to, double fraction);

private:
    void tick();
    void drawFrame();
    void startTimer(bool paired);
    void timerFired();
    bool isFullyIdle() const;

    RunLoop& runLoop_;
    Clock& clock_;
    OrbCanvas& canvas_;

    bool isDictating_ = false;
    Motion motion_ = Motion::balanced;
    Color tint_;
    Color activeTint_;
    Icosphere mesh_;
    OrbWobbleField wobbleField_;    // the wobble of mesh_'s vertices
    std::vector<double> wobble_;    // reused every frame
    std::vector<OrbPoint> points_;  // each vertex projected, view coordinates
    std::vector<double> depths_;    // each vertex's depth after turning; larger is farther
    OrbFrame frame_;                // reused: its line lists keep their capacity
    TaskHandle timer_;
    bool pairedTicks_ = false;  // the timer runs two ticks per firing
    double lastTick_ = 0.0;
    bool skipNextFrame_ = false;
    double time_ = 0.0;
    double spin_ = 0.0;
    double phase_ = 0.0;
    double voice_ = 0.0;
    double focus_ = 0.0;
};

}  // namespace murmel
