// The orb on a real X server: an orb view ticking on the Qt run loop, drawn
// by its widget in an ordinary window, read back from the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "orb/OrbRenderer.h"
#include "orb/OrbView.h"
#include "platform/qt/QtOrbCanvas.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/x11/X11FramePresenter.h"
#include "settings/OrbColor.h"
#include "support/DesktopHarness.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using desktop::pump;
using desktop::waitUntil;

QString screenshotFolder() {
    QString folder = qEnvironmentVariable("MURMEL_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        folder = QCoreApplication::applicationDirPath() + "/screenshots";
    }
    QDir().mkpath(folder);
    return folder;
}

// Passes frames on to the widget and keeps a copy of the latest.
class RecordingCanvas final : public OrbCanvas {
public:
    explicit RecordingCanvas(QtOrbCanvas& canvas) : canvas_(canvas) {}

    bool canBeSeen() const override { return canvas_.canBeSeen(); }
    OrbViewSize viewSize() const override { return canvas_.viewSize(); }
    double pixelRatio() const override { return canvas_.pixelRatio(); }
    void draw(const OrbFrame& frame) override {
        ++drawCount;
        lastFrame = frame;
        canvas_.draw(frame);
    }

    int drawCount = 0;
    std::optional<OrbFrame> lastFrame;

private:
    QtOrbCanvas& canvas_;
};

// What a screenshot of the orb on black shows.
struct Picture {
    QImage image;

    int brightness(int x, int y) const {
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) {
            return 0;
        }
        const QRgb p = image.pixel(x, y);
        return std::max({qRed(p), qGreen(p), qBlue(p)});
    }
    // The brightest pixel within one pixel of (x, y).
    int brightnessNear(int x, int y) const {
        int best = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                best = std::max(best, brightness(x + dx, y + dy));
            }
        }
        return best;
    }
    int countBrighterThan(int level) const {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                count += brightness(x, y) > level ? 1 : 0;
            }
        }
        return count;
    }
    // Radius around the centre that holds every pixel brighter than `level`.
    double extent(int level) const {
        double farthest = 0.0;
        const double cx = image.width() / 2.0;
        const double cy = image.height() / 2.0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (brightness(x, y) > level) {
                    farthest = std::max(farthest, std::hypot(x + 0.5 - cx, y + 0.5 - cy));
                }
            }
        }
        return farthest;
    }
    // Mean red : green : blue of the pixels brighter than `level`, each
    // divided by the largest.
    Color meanHue(int level) const {
        double r = 0.0, g = 0.0, b = 0.0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (brightness(x, y) > level) {
                    const QRgb p = image.pixel(x, y);
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                }
            }
        }
        const double top = std::max({r, g, b, 1.0});
        return {r / top, g / top, b / top, 1.0};
    }
};

// Frames reach the window through Qt's painting, or (true) straight from the
// X11 presenter.
class OrbCanvasTest : public testing::TestWithParam<bool> {
protected:
    static constexpr int kSide = 170;  // a medium orb

    void SetUp() override {
        window.setWindowTitle("Murmel orb test");
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::black);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.setFixedSize(kSide, kSide);
        canvas->setGeometry(0, 0, kSide, kSide);
        window.move(200, 200);
        if (GetParam()) {
            canvas->setPresenter(&presenter);
        }
        window.show();
        ASSERT_TRUE(waitUntil([&] { return canvas->canBeSeen(); }, 5s));
        view.voiceLevel = [this] { return level; };
    }

    // Runs the animation until `done`, then stops it and lets the last frame
    // reach the screen.
    bool animateUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        view.startAnimating();
        const bool reached = waitUntil(done, timeout);
        view.stopAnimating();
        pump(200ms);
        return reached;
    }

    Picture screenshot(const QString& name) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QImage image =
            screen->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        if (GetParam()) {
            EXPECT_GT(presenter.presentedCount(), 0u) << "frames went straight to the window";
        }
        const QString path = screenshotFolder() + "/" + (GetParam() ? "presented-" : "") + name;
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        return {image};
    }

    // The last frame's point `p` (view coordinates, y up) as a pixel of the
    // screenshot (rows down).
    static QPoint onScreen(const OrbPoint& p) {
        return {static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(kSide - p.y))};
    }

    // How much brighter the screenshot is at the last frame's vertices than
    // around them, on average, with the vertices mapped with y flipped (as
    // they must be: view y grows upward, rows downward) and without. Lines
    // meet at the vertices, so the right mapping finds bright spots; the
    // wrong one lands anywhere on the orb.
    std::pair<double, double> vertexContrast(const Picture& picture) const {
        const auto contrast = [&picture](int x, int y) {
            double around = 0.0;
            for (int dy = -3; dy <= 3; ++dy) {
                for (int dx = -3; dx <= 3; ++dx) {
                    around += picture.brightness(x + dx, y + dy);
                }
            }
            return picture.brightness(x, y) - around / 49.0;
        };
        double flipped = 0.0;
        double unflipped = 0.0;
        for (const OrbPoint& p : view.points()) {
            const QPoint right = onScreen(p);
            flipped += contrast(right.x(), right.y());
            unflipped +=
                contrast(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
        }
        const auto count = static_cast<double>(view.points().size());
        return {flipped / count, unflipped / count};
    }

    // The largest difference in any colour channel between the screenshot
    // and the frame painted by the renderer over black.
    static int differenceFromRenderer(const Picture& picture, const OrbFrame& frame) {
        QImage expected(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
        OrbRenderer renderer;
        renderer.render(frame, 1.0, reinterpret_cast<std::uint32_t*>(expected.bits()), kSide, kSide,
                        static_cast<int>(expected.bytesPerLine() / 4));
        int worst = 0;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const QRgb want = expected.pixel(x, y);  // premultiplied, over black
                const QRgb got = picture.image.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(want) - qRed(got)),
                                  std::abs(qGreen(want) - qGreen(got)),
                                  std::abs(qBlue(want) - qBlue(got))});
            }
        }
        return worst;
    }

    // The mesh vertex highest up in the orb's own space.
    int topVertex() const {
        const auto& vertices = view.mesh().vertices();
        int top = 0;
        for (int i = 0; i < static_cast<int>(vertices.size()); ++i) {
            top = vertices[i].y > vertices[top].y ? i : top;
        }
        return top;
    }

    X11FramePresenter presenter;  // outlives the canvas
    QWidget window;
    QtOrbCanvas* canvas = new QtOrbCanvas(&window);  // owned by the window
    QtRunLoop loop;
    SystemClock clock;
    RecordingCanvas recorder{*canvas};
    OrbView view{loop, clock, recorder};
    float level = 0.0f;
};

TEST_P(OrbCanvasTest, IdleOrbIsDrawnDimlyInItsColourTheRightWayUp) {
    const Color teal = OrbColor(OrbColor::teal).color();
    view.setTint(teal);
    ASSERT_TRUE(animateUntil([&] { return recorder.drawCount >= 20; }, 10s));
    const Picture picture = screenshot("orb-idle.png");
    const OrbFrame& frame = *recorder.lastFrame;
    EXPECT_LT(view.focus(), 0.01);

    // Present, dim, within its radius (plus wobble and glow), in teal.
    const int lit = picture.countBrighterThan(40);
    EXPECT_GT(lit, 800);
    EXPECT_LT(lit, kSide * kSide / 3);
    EXPECT_LT(picture.countBrighterThan(160), lit / 10) << "idle lines are dim";
    EXPECT_LT(picture.extent(40), frame.radius * 1.2);
    EXPECT_GT(picture.extent(40), frame.radius * 0.8);
    const Color hue = picture.meanHue(40);
    EXPECT_NEAR(hue.red, teal.red / teal.green, 0.08);
    EXPECT_NEAR(hue.green, 1.0, 0.01);
    EXPECT_NEAR(hue.blue, teal.blue / teal.green, 0.08);

    // The window shows the frame as painted, and the right way up.
    EXPECT_LE(differenceFromRenderer(picture, frame), 2);
    const auto [flipped, unflipped] = vertexContrast(picture);
    EXPECT_GT(flipped, 12.0);
    EXPECT_LT(unflipped, flipped / 3.0);

    // The top of the sphere shows in the upper half of the window.
    const QPoint top = onScreen(view.points()[topVertex()]);
    EXPECT_LT(top.y(), kSide / 2 - 20);
    EXPECT_GT(picture.brightnessNear(top.x(), top.y()), 30);
}

TEST_P(OrbCanvasTest, SpeakingOrbIsBrighterLargerAndGlowsWider) {
    ASSERT_TRUE(animateUntil([&] { return recorder.drawCount >= 20; }, 10s));
    const Picture idle = screenshot("orb-idle-pink.png");
    const double idleRadius = recorder.lastFrame->radius;

    view.setDictating(true);
    level = 0.8f;
    ASSERT_TRUE(animateUntil([&] { return view.focus() > 0.99 && view.voice() > 0.79; }, 10s));
    const Picture speaking = screenshot("orb-speaking.png");
    const OrbFrame& frame = *recorder.lastFrame;
    EXPECT_NEAR(frame.radius, kSide * (0.25 + 0.06 * 0.8), 1.0);
    EXPECT_GT(frame.radius, idleRadius * 1.2);

    EXPECT_GT(speaking.countBrighterThan(160), 3 * std::max(idle.countBrighterThan(160), 50));
    EXPECT_GT(speaking.extent(40), idle.extent(40) * 1.2);
    // The glow reaches well beyond the lines.
    EXPECT_GT(speaking.extent(8), speaking.extent(100) + 6.0);
    // Lighter than the pink tint: toward white, so green and blue rise.
    const Color pink = OrbColor(OrbColor::pink).color();
    const Color hue = speaking.meanHue(60);
    EXPECT_NEAR(hue.red, 1.0, 0.01);
    EXPECT_GT(hue.green, pink.green + 0.1);
    EXPECT_GT(hue.blue, pink.blue + 0.05);

    EXPECT_LE(differenceFromRenderer(speaking, frame), 2);
    const auto [flipped, unflipped] = vertexContrast(speaking);
    EXPECT_GT(flipped, 12.0);
    EXPECT_LT(unflipped, flipped / 3.0);
    const QPoint top = onScreen(view.points()[topVertex()]);
    EXPECT_LT(top.y(), kSide / 2 - 20);
}

TEST_P(OrbCanvasTest, NothingIsDrawnWhileTheWindowIsHidden) {
    view.setDictating(true);
    view.startAnimating();
    ASSERT_TRUE(waitUntil([&] { return recorder.drawCount >= 5; }, 5s));

    window.hide();
    ASSERT_TRUE(waitUntil([&] { return !canvas->canBeSeen(); }, 5s));
    pump(50ms);
    const int hiddenAt = recorder.drawCount;
    const double focusAt = view.focus();
    pump(500ms);
    EXPECT_EQ(recorder.drawCount, hiddenAt);
    EXPECT_GT(view.focus(), focusAt) << "the animation goes on without drawing";

    window.showMinimized();
    pump(300ms);
    if (!canvas->canBeSeen()) {
        EXPECT_EQ(recorder.drawCount, hiddenAt);
    }

    window.showNormal();
    ASSERT_TRUE(waitUntil([&] { return canvas->canBeSeen(); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return recorder.drawCount >= hiddenAt + 5; }, 5s));
    view.stopAnimating();
}

// A shaped canvas's shape is exactly its pixels that are at least half
// opaque: lines across the middle, slanted ones, and lines that run into
// every edge of the picture, where a run ends without a clear pixel after it.
TEST(OrbCanvasShapeTest, ShapeIsTheOpaquePixels) {
    QWidget window;
    auto* canvas = new QtOrbCanvas(&window);  // owned by the window
    window.resize(120, 120);
    canvas->resize(120, 120);
    canvas->setShaped(true);

    const std::vector<std::vector<OrbSegment>> cases = {
        {{{10, 60}, {110, 60}}},                         // across the middle
        {{{20, 20}, {100, 95}}, {{30, 100}, {90, 15}}},  // two slanted, crossing
        {{{0, 5}, {120, 5}}, {{0, 115}, {120, 115}}},    // into both side edges
        {{{118, 0}, {118, 120}}, {{1, 0}, {1, 120}}, {{60, 0}, {61, 120}}},  // along the edges
        {},                                                                  // nothing at all
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        OrbFrame frame;
        frame.size = {120, 120};
        frame.mode = OrbRenderMode::shapeMask;
        frame.bands[0].segments = cases[n];
        frame.bands[0].color = {0.2, 0.8, 0.6, 1.0};
        frame.bands[0].lineWidth = 2.0;
        canvas->draw(frame);

        QRegion expected;
        const QImage& image = canvas->image();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) >= 128) {
                    expected += QRect(x, y, 1, 1);
                }
            }
        }
        // The same pixels, however the rectangles are cut.
        EXPECT_TRUE(canvas->opaqueRegion().xored(expected).isEmpty()) << "case " << n;
        EXPECT_EQ(expected.isEmpty(), cases[n].empty()) << "case " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, OrbCanvasTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "StraightToTheWindow" : "QtPainting";
                         });

}  // namespace
}  // namespace murmel

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
