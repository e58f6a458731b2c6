/*
 * Drives OrbView with a virtual run loop and a fake canvas, then checks its animation state and
 * the frames it hands over. Each tick takes the elapsed time, smooths focus and voice toward their
 * targets, and moves time, spin and phase on; a frame is drawn on every tick while the orb is
 * active, on every second one while idle. Most tests let the run loop serve as the clock too,
 * while the timing tests set a separate clock by hand. The geometry tests call the static
 * functions directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>

#include "orb/OrbView.h"
#include "platform/fake/FakeOrbCanvas.h"
#include "platform/fake/VirtualRunLoop.h"
#include "settings/OrbColor.h"

namespace murmel {
namespace {

constexpr double kTick = 1.0 / 60.0;

// A monotonic clock the test sets by hand, for gaps between ticks that the
// run loop's own time would not produce.
class ManualClock final : public Clock {
public:
    WallTime now() const override { return WallTime{}; }
    double monotonicSeconds() const override { return seconds; }
    // Starts above zero, so a first tick measured from 0 instead of from the start of the
    // animation would show up as a long gap.
    double seconds = 100.0;
};

class OrbViewTest : public testing::Test {
protected:
    OrbViewTest() {
        // Reads the member at each call, so a test can change the level between ticks.
        view->voiceLevel = [this] { return level; };
    }

    // Runs `count` ticks exactly 1/60 s apart.
    void ticks(int count = 1) {
        for (int i = 0; i < count; ++i) {
            loop.advance(Seconds(kTick));
        }
    }

    // Needs a frame to have been drawn. An idle orb skips its first tick, so idle tests run at
    // least two before calling this.
    const OrbFrame& frame() const { return *canvas.lastFrame(); }

    // The loop and the canvas are declared before the view because it refers to both and must be
    // destroyed first. The loop is passed twice, as run loop and as clock. The view sits behind a
    // pointer so that a test can destroy it early.
    VirtualRunLoop loop;
    FakeOrbCanvas canvas{{170.0, 170.0}};
    std::unique_ptr<OrbView> view = std::make_unique<OrbView>(loop, loop, canvas);
    float level = 0.0f;
};

TEST_F(OrbViewTest, InitialState) {
    EXPECT_FALSE(view->isDictating());
    EXPECT_EQ(view->motion(), Motion::balanced);
    EXPECT_EQ(view->tint(), OrbColor(OrbColor::pink).color());
    EXPECT_FALSE(view->isAnimating());
    ticks(10);
    EXPECT_EQ(canvas.drawCount(), 0) << "nothing is drawn before the animation starts";
    EXPECT_EQ(view->time(), 0.0);
}

TEST_F(OrbViewTest, IdleOrbDrawsEverySecondTickStartingWithASkippedOne) {
    view->startAnimating();
    const int expectedDraws[] = {0, 1, 1, 2, 2, 3, 3, 4};
    for (int expected : expectedDraws) {
        ticks();
        EXPECT_EQ(canvas.drawCount(), expected);
    }
    EXPECT_EQ(view->focus(), 0.0);
    EXPECT_EQ(view->voice(), 0.0);
    EXPECT_NEAR(view->time(), 8 * kTick, 1e-12) << "the state advances on skipped ticks too";
}

TEST_F(OrbViewTest, IdleOrbWakesOncePerDrawnFrameAndAnswersAtOnceWhenWoken) {
    view->startAnimating();
    ticks(4);
    const int drawsBefore = canvas.drawCount();
    int wakeups = 0;
    for (int i = 0; i < 60; ++i) {
        // advance() returns how often the loop woke up. With 60 ticks and every second one drawn,
        // a wakeup for each skipped tick would give 60 here.
        wakeups += loop.advance(Seconds(kTick));
    }
    EXPECT_EQ(canvas.drawCount() - drawsBefore, 30);
    EXPECT_EQ(wakeups, 30) << "the skipped tick runs with the drawn one";
    EXPECT_NEAR(view->time(), 64 * kTick, 1e-9);

    view->setDictating(true);
    // 64 ticks have passed, so the idle rhythm would skip this one. Dictating has to break that
    // rhythm at once, and focus makes its first step of 1 - 0.84 = 0.16.
    ticks();
    EXPECT_EQ(canvas.drawCount() - drawsBefore, 31) << "the next 1/60 s draws";
    EXPECT_NEAR(view->focus(), 0.16, 1e-9);
    ticks(3);
    EXPECT_EQ(canvas.drawCount() - drawsBefore, 34);
}

TEST_F(OrbViewTest, ActiveOrbDrawsEveryTick) {
    view->startAnimating();
    view->setDictating(true);
    ticks(5);
    EXPECT_EQ(canvas.drawCount(), 5);

    // Voice alone also keeps every tick drawn.
    view->setDictating(false);
    level = 0.5f;
    // Focus fades to almost nothing within these 200 ticks, so only the voice can keep the rate
    // up. A return to the idle rhythm would leave the count short of 5 + 200.
    ticks(200);
    EXPECT_LT(view->focus(), 0.01);
    EXPECT_EQ(canvas.drawCount(), 205);
}

TEST_F(OrbViewTest, FocusRisesAndFallsAtTheWakeRate) {
    view->startAnimating();
    view->setDictating(true);
    for (int n = 1; n <= 40; ++n) {
        ticks();
        // Each tick closes 16% of the distance still left to 1: 0.16 after one tick, 0.2944 after
        // two.
        EXPECT_NEAR(view->focus(), 1.0 - std::pow(0.84, n), 1e-9) << "after " << n << " ticks";
    }
    const double top = view->focus();
    view->setDictating(false);
    ticks(3);
    // Falling uses the same rate: three ticks keep 0.84^3, about 59% of the value reached.
    EXPECT_NEAR(view->focus(), top * std::pow(0.84, 3), 1e-9);
}

struct VoiceCase {
    Motion motion;
    double attack;   // voice after one tick of level 1
    double release;  // share kept per tick when the level drops to 0
};

// GoogleTest finds this through the argument's namespace and uses it to print the parameter, so it
// has to stay in the same namespace as VoiceCase.
void PrintTo(const VoiceCase& c, std::ostream* os) {
    *os << c.motion.rawValue();
}

class OrbViewVoiceTest : public OrbViewTest, public testing::WithParamInterface<VoiceCase> {};

TEST_P(OrbViewVoiceTest, VoiceAttacksAndReleases) {
    view->setMotion(GetParam().motion);
    view->startAnimating();
    level = 1.0f;
    ticks();
    EXPECT_NEAR(view->voice(), GetParam().attack, 1e-9);
    // After 60 ticks in all, even the slowest attack leaves a distance of only 0.85^60, well below
    // the 0.01 allowed.
    ticks(59);
    const double loud = view->voice();
    EXPECT_GT(loud, 0.99);

    level = 0.0f;
    for (int n = 1; n <= 10; ++n) {
        ticks();
        // The release is measured from the level reached, not from 1. Calm keeps 0.96^10, about
        // 66%, after ten ticks and lively 0.90^10, about 35%.
        EXPECT_NEAR(view->voice(), loud * std::pow(GetParam().release, n), 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Motions, OrbViewVoiceTest,
                         testing::Values(VoiceCase{Motion::calm, 0.15, 0.96},
                                         VoiceCase{Motion::balanced, 0.25, 0.93},
                                         VoiceCase{Motion::lively, 0.40, 0.90}));

TEST_F(OrbViewTest, UnsetVoiceLevelReadsAsSilence) {
    view->voiceLevel = nullptr;
    view->startAnimating();
    view->setDictating(true);
    ticks(3);
    EXPECT_EQ(view->voice(), 0.0);
    // Focus alone keeps every tick drawn, as there is no voice.
    EXPECT_EQ(canvas.drawCount(), 3);
}

TEST_F(OrbViewTest, SpinAndPhaseFollowFocusAndVoice) {
    view->startAnimating();
    view->setDictating(true);
    level = 1.0f;
    ticks();
    const Motion::Profile& p = Motion(Motion::balanced).profile();
    // Focus and voice after one balanced tick. The tick must smooth them before it moves spin and
    // phase: with the earlier values of 0, the spin would come to kTick * 0.1 only.
    const double focus = 0.16;
    const double voice = 0.25;
    EXPECT_NEAR(view->spin(), kTick * (focus * p.spin + 0.1), 1e-12);
    EXPECT_NEAR(view->phase(), kTick * (focus * p.flowFocus + 0.22 + voice * p.flowVoice), 1e-12);
}

// Ticks spaced by the manual clock instead of the run loop's own time.
class OrbViewTimingTest : public testing::Test {
protected:
    // One tick of the run loop, `gap` seconds after the previous one.
    void tickAfter(double gap) {
        // The clock has to move first, because the tick that runs inside advance() reads it.
        clock.seconds += gap;
        loop.advance(Seconds(kTick));
    }

    VirtualRunLoop loop;
    ManualClock clock;
    FakeOrbCanvas canvas;
    // voiceLevel stays unset here, so the voice is 0 unless a test supplies one, and the phase
    // expected after a long gap has no voice term.
    OrbView view{loop, clock, canvas};
};

TEST_F(OrbViewTimingTest, ALongGapCountsAsATenthOfASecond) {
    view.startAnimating();
    view.setDictating(true);
    // The elapsed time is cut from 5 s to 0.1 s, which is six ticks of 1/60 s. Focus therefore
    // reaches 1 - 0.84^6, about 0.65, instead of jumping nearly to 1.
    tickAfter(5.0);
    EXPECT_NEAR(view.time(), 0.1, 1e-12);
    EXPECT_NEAR(view.focus(), 1.0 - std::pow(0.84, 6.0), 1e-12);
    const Motion::Profile& p = Motion(Motion::balanced).profile();
    EXPECT_NEAR(view.spin(), 0.1 * (view.focus() * p.spin + 0.1), 1e-12);
    EXPECT_NEAR(view.phase(), 0.1 * (view.focus() * p.flowFocus + 0.22), 1e-12);
}

TEST_F(OrbViewTimingTest, SmoothingDependsOnElapsedTimeNotOnTickCount) {
    view.voiceLevel = [] { return 1.0f; };
    view.startAnimating();
    view.setDictating(true);
    tickAfter(2 * kTick);
    tickAfter(2 * kTick);  // four 1/60 s in two ticks
    // Each tick covers two steps, so the distance left is multiplied by 0.84^2 twice. Smoothing
    // once per tick would leave 0.84^2 in all and give 0.29 instead of 0.50.
    EXPECT_NEAR(view.focus(), 1.0 - std::pow(0.84, 4.0), 1e-12);
    EXPECT_NEAR(view.voice(), 1.0 - std::pow(0.75, 4.0), 1e-12);
    EXPECT_NEAR(view.time(), 4 * kTick, 1e-12);
}

TEST_F(OrbViewTimingTest, StoppedTimeIsNotCounted) {
    view.startAnimating();
    tickAfter(kTick);
    view.stopAnimating();
    EXPECT_FALSE(view.isAnimating());
    clock.seconds += 30.0;
    loop.advance(Seconds(1.0));
    EXPECT_NEAR(view.time(), kTick, 1e-12) << "no ticks while stopped";

    // Starting again has to take a new reference time. Measured from the last tick before the
    // stop, the next gap would be over 30 s and count as 0.1 s instead of one tick.
    view.startAnimating();
    tickAfter(kTick);
    EXPECT_NEAR(view.time(), 2 * kTick, 1e-12) << "the animation continues where it stopped";
}

TEST_F(OrbViewTest, StartTwiceMakesOneTimerAndStopWithoutTimerDoesNothing) {
    view->stopAnimating();
    view->startAnimating();
    view->startAnimating();
    // A second timer would show here, and one that the view lost track of would still be pending
    // after the stop below.
    EXPECT_EQ(loop.pendingCount(), 1u);
    ticks(1);
    EXPECT_NEAR(view->time(), kTick, 1e-12);
    view->stopAnimating();
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(OrbViewTest, DestroyedViewTicksNoMore) {
    view->startAnimating();
    // The view's destruction must take its timer off the loop; a tick left behind would call into
    // a destroyed object when the loop runs on.
    view.reset();
    EXPECT_EQ(loop.pendingCount(), 0u);
    ticks(3);
}

TEST_F(OrbViewTest, NothingIsDrawnWhileTheCanvasCannotBeSeen) {
    canvas.setVisible(false);
    view->startAnimating();
    view->setDictating(true);
    ticks(30);
    EXPECT_EQ(canvas.drawCount(), 0);
    // Visibility holds back the drawing only. Focus has gone through all 30 steps, so the orb
    // appears in its current state when the canvas can be seen again.
    EXPECT_NEAR(view->focus(), 1.0 - std::pow(0.84, 30), 1e-9) << "the state still advances";

    canvas.setVisible(true);
    ticks(2);
    EXPECT_EQ(canvas.drawCount(), 2);
}

TEST(OrbViewGeometryTest, RadiusAndTiltAtRest) {
    const Motion::Profile& p = Motion(Motion::balanced).profile();
    EXPECT_DOUBLE_EQ(OrbView::sphereRadius(170.0, 0.0, 0.0, 0.0, p), 0.21 * 170.0);
    EXPECT_DOUBLE_EQ(OrbView::tiltAngle(0.0), 0.35);
    // With focus and voice at 1 the radius is 0.31 of the side, 52.7, and the 3.0 passed as second
    // argument leaves no trace in it.
    EXPECT_DOUBLE_EQ(OrbView::sphereRadius(170.0, 3.0, 1.0, 1.0, p), (0.25 + 0.06) * 170.0);
}

TEST_F(OrbViewTest, IdleRadiusBreathesBetweenItsLimits) {
    view->startAnimating();
    double smallest = std::numeric_limits<double>::max();
    double largest = 0.0;
    for (int i = 0; i < 60 * 8; ++i) {  // more than one breath (2π / 0.9 s)
        ticks();
        // The first tick is a skipped one and leaves no frame to read.
        if (canvas.lastFrame()) {
            smallest = std::min(smallest, frame().radius);
            largest = std::max(largest, frame().radius);
        }
    }
    // The resting radius is 0.21 * 170 = 35.7, and the breath moves it by 0.012 * 170 = 2.04
    // either way. The looser checks below make sure that both limits are really reached.
    EXPECT_GE(smallest, 33.66 - 1e-9);
    EXPECT_LE(largest, 37.74 + 1e-9);
    EXPECT_NEAR(smallest, 33.66, 0.01);
    EXPECT_NEAR(largest, 37.74, 0.01);
}

struct BandCase {
    double depth;
    int band;
};

TEST(OrbViewGeometryTest, DepthBandEdges) {
    // Band 0 is the nearest. The edges do not all fall to the same side: -0.9, -0.3 and 0.9 belong
    // to the nearer band, 0.3 to the farther one. Depths beyond the range go to the outermost
    // bands and NaN to band 0, so the result can be used as an index in each of these cases.
    const BandCase cases[] = {
        {-2.0, 0},  {-0.95, 0}, {-0.9, 0},
        {-0.89, 1}, {-0.3, 1},  {-0.29, 2},
        {0.0, 2},   {0.29, 2},  {0.3, 3},
        {0.89, 3},  {0.9, 3},   {0.9000001, 4},
        {0.95, 4},  {2.0, 4},   {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const BandCase& c : cases) {
        EXPECT_EQ(OrbView::depthBand(c.depth), c.band) << "depth " << c.depth;
    }
}

TEST(OrbViewGeometryTest, StrokeAlphaByBand) {
    const double idle[] = {0.5225, 0.419375, 0.31625, 0.213125, 0.11};
    // The steps are even, 0.1875 from one band to the next. The idle values are 0.55 of these:
    // 0.95 * 0.55 = 0.5225 for the nearest band.
    const double active[] = {0.95, 0.7625, 0.575, 0.3875, 0.2};
    for (int k = 0; k < OrbFrame::kBandCount; ++k) {
        EXPECT_NEAR(OrbView::strokeAlpha(k, 0.0), idle[k], 1e-12) << "band " << k;
        EXPECT_NEAR(OrbView::strokeAlpha(k, 1.0), active[k], 1e-12) << "band " << k;
    }
}

TEST_F(OrbViewTest, IdleFrameStyle) {
    view->startAnimating();
    ticks(2);
    ASSERT_EQ(canvas.drawCount(), 1);
    const OrbFrame& f = frame();
    const Color pink = OrbColor(OrbColor::pink).color();
    std::size_t segments = 0;
    for (int k = 0; k < OrbFrame::kBandCount; ++k) {
        const OrbBand& band = f.bands[k];
        segments += band.segments.size();
        EXPECT_EQ(band.color.red, pink.red);
        EXPECT_EQ(band.color.green, pink.green);
        EXPECT_EQ(band.color.blue, pink.blue);
        EXPECT_NEAR(band.color.alpha, OrbView::strokeAlpha(k, 0.0), 1e-12);
        EXPECT_DOUBLE_EQ(band.lineWidth, 0.8);
    }
    // Added up over the bands, since how the lines are spread among them depends on their depth.
    EXPECT_EQ(segments, 1920u);
    EXPECT_EQ(f.glow.color.red, pink.red);
    EXPECT_FLOAT_EQ(f.glow.opacity, 0.35f);
    EXPECT_DOUBLE_EQ(f.glow.radius, 1.5);
    EXPECT_EQ(f.size, (OrbViewSize{170.0, 170.0}));
}

TEST_F(OrbViewTest, DictatingFrameBrightensThickensAndGlows) {
    view->startAnimating();
    view->setDictating(true);
    level = 1.0f;
    // Long enough for focus and voice to come within the tolerances of 1, so the checks below can
    // use the end values.
    ticks(600);
    const OrbFrame& f = frame();
    const Color active = view->activeTint();
    const Color pink = view->tint();
    // Even at full focus the lines go only 60% of the way from the tint to the active tint.
    const double share = 0.6 * view->focus();
    EXPECT_NEAR(f.bands[0].color.green, pink.green + (active.green - pink.green) * share, 1e-12);
    EXPECT_NEAR(f.bands[0].color.alpha, 0.95, 1e-6);
    EXPECT_NEAR(f.bands[0].lineWidth, 1.4, 1e-6);
    EXPECT_NEAR(f.glow.opacity, 0.85f, 1e-6);
    EXPECT_NEAR(f.glow.radius, 1.5 + 5.0 + 6.0, 1e-6);
    EXPECT_NEAR(f.radius, (0.25 + 0.06) * 170.0, 1e-4);
}

// Through a window shape the near lines are opaque, in the full colour, at
// least one pixel wide, the far ones left out, and there is no glow; the
// canvas may change its mode while the orb runs.
struct ShapedCase {
    double pixelRatio;
    bool dictating;
    double lineWidth;  // points
};

class OrbViewShapedTest : public OrbViewTest, public testing::WithParamInterface<ShapedCase> {};

TEST_P(OrbViewShapedTest, ShapedFramesHaveOpaqueUnbrokenLinesAndNoGlow) {
    const ShapedCase c = GetParam();
    canvas.setPixelRatio(c.pixelRatio);
    view->startAnimating();
    view->setDictating(c.dictating);
    // The dictating cases need focus close to 1 for the full 1.4 points. Idle ones need two ticks
    // for their first drawn frame.
    ticks(c.dictating ? 600 : 2);
    EXPECT_EQ(frame().mode, OrbRenderMode::translucent);
    EXPECT_GT(frame().glow.opacity, 0.0f);

    canvas.setRenderMode(OrbRenderMode::shapeMask);
    // The mode changes with the animation running. Two ticks contain a drawn frame even in the
    // idle rhythm.
    ticks(2);
    const OrbFrame& f = frame();
    EXPECT_EQ(f.mode, OrbRenderMode::shapeMask);
    const Color line = OrbView::blend(view->tint(), view->activeTint(), 0.6 * view->focus());
    for (int k = 0; k < OrbFrame::kBandCount; ++k) {
        // The far bands lose their segments but still carry the same colour and width as the near
        // ones.
        const bool near = k < OrbView::kShapedBandCount;
        EXPECT_EQ(f.bands[k].segments.empty(), !near) << "band " << k;
        EXPECT_EQ(f.bands[k].color.alpha, 1.0) << "band " << k;
        EXPECT_NEAR(f.bands[k].color.red, line.red, 1e-12) << "band " << k;
        EXPECT_NEAR(f.bands[k].lineWidth, c.lineWidth, 1e-6) << "band " << k;
    }
    EXPECT_EQ(f.glow.opacity, 0.0f);

    canvas.setRenderMode(OrbRenderMode::translucent);
    ticks(2);
    EXPECT_EQ(frame().mode, OrbRenderMode::translucent);
    // The farthest band has its faint alpha back, so nothing of the opaque style stays behind
    // after the switch.
    EXPECT_NEAR(frame().bands[4].color.alpha, OrbView::strokeAlpha(4, view->focus()), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrbViewShapedTest,
    testing::Values(ShapedCase{1.0, false, 1.0},   // 0.8 points widened to one pixel
                    ShapedCase{2.0, false, 0.8},   // 0.8 points are 1.6 pixels already
                    ShapedCase{1.0, true, 1.4},    // 1.4 points are wide enough
                    ShapedCase{0.5, true, 2.0}));  // one pixel is two points

TEST_F(OrbViewTest, TintSetsActiveTintAtOnceAndLinesOnTheNextFrame) {
    // The active tint lies 65% of the way from the tint to white: green 0.55 becomes 0.8425, and a
    // channel already at 1 stays there.
    const Color pink = view->activeTint();
    EXPECT_NEAR(pink.red, 1.0, 1e-12);
    EXPECT_NEAR(pink.green, 0.55 + 0.45 * 0.65, 1e-12);
    EXPECT_NEAR(pink.blue, 0.78 + 0.22 * 0.65, 1e-12);

    const Color teal = OrbColor(OrbColor::teal).color();
    view->setTint(teal);
    EXPECT_NEAR(view->activeTint().red, 0.35 + 0.65 * 0.65, 1e-12);
    EXPECT_NEAR(view->activeTint().alpha, 1.0, 1e-12);

    view->startAnimating();
    ticks(2);
    EXPECT_EQ(frame().bands[2].color.green, teal.green);
}

TEST_F(OrbViewTest, ProjectionIsCentredInTheViewAndTiltedAway) {
    // A canvas that is not square shows that the size comes from the shorter side, 170, while the
    // centre follows both sides: (150, 85).
    canvas.setSize({300.0, 170.0});
    view->startAnimating();
    ticks(2);
    const OrbFrame& f = frame();
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const OrbBand& band : f.bands) {
        ASSERT_FALSE(band.segments.empty());
        for (const OrbSegment& s : band.segments) {
            for (const OrbPoint& p : {s.from, s.to}) {
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
            }
        }
    }
    // The shorter side sets the size; the orb sits around the centre.
    EXPECT_NEAR((minX + maxX) / 2.0, 150.0, 3.0);
    EXPECT_NEAR((minY + maxY) / 2.0, 85.0, 3.0);
    // The resting diameter is 2 * 0.21 * 170 = 71.4. The 20% on either side leaves room for
    // breathing and perspective.
    EXPECT_LT(maxX - minX, 2.0 * 0.21 * 170.0 * 1.2);
    EXPECT_GT(maxX - minX, 2.0 * 0.21 * 170.0 * 0.8);

    // The sphere's top leans away from the viewer: the vertices at the top of
    // the mesh show above the centre (y grows upward) and lie behind it, the
    // bottom ones below and in front. The spin is still close to 0 here.
    ASSERT_GT(f.tilt, 0.3);
    const auto& vertices = view->mesh().vertices();
    int top = 0;
    int bottom = 0;
    // Looks for the highest and lowest vertex of the unturned mesh. Points and depths share the
    // mesh's indices, so the same index finds the projected vertex.
    for (int i = 0; i < static_cast<int>(vertices.size()); ++i) {
        top = vertices[i].y > vertices[top].y ? i : top;
        bottom = vertices[i].y < vertices[bottom].y ? i : bottom;
    }
    EXPECT_GT(view->points()[top].y, 85.0 + 0.7 * f.radius);
    EXPECT_GT(view->depths()[top], 0.2);
    EXPECT_LT(view->points()[bottom].y, 85.0 - 0.7 * f.radius);
    EXPECT_LT(view->depths()[bottom], -0.2);
    // Seen from in front, the near bottom looks larger than the far top.
    EXPECT_GT(85.0 - view->points()[bottom].y, view->points()[top].y - 85.0);

    // The frame's lines run between those points.
    const auto touches = [&f](const OrbPoint& point) {
        for (const OrbBand& band : f.bands) {
            for (const OrbSegment& s : band.segments) {
                // Exact comparison is intended: a line must end in the very point the view
                // reports, not in one projected separately.
                if (s.from == point || s.to == point) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(touches(view->points()[top]));
    EXPECT_TRUE(touches(view->points()[bottom]));
}

}  // namespace
}  // namespace murmel
