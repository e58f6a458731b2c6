// What the orb and the caption look like on screen, read back from a real X
// server: without a compositing manager (the windows are shaped) and with one
// (xcompmgr blends their translucent pixels). Frames are captured as they are
// drawn, not after fixed waits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <sstream>
#include <string>
#include <vector>

#include "app/OrbPlacement.h"
#include "desktop/support/DesktopHarness.h"
#include "orb/CaptionPanel.h"
#include "orb/OrbView.h"
#include "platform/Clock.h"
#include "platform/qt/QtCaptionSurface.h"
#include "platform/qt/QtOrbCanvas.h"
#include "platform/qt/QtOverlayPanel.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/qt/QtScreens.h"
#include "platform/x11/X11CompositorWatch.h"
#include "platform/x11/X11FramePresenter.h"
#include "platform/x11/X11OverlayHints.h"

// Qt before Xlib: Xlib's macros (Bool, Status, …) break Qt's headers.
#include <X11/Xlib.h>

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

QImage grabScreen(const QRect& area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool isNear(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

int brightness(QRgb p) {
    return std::max({qRed(p), qGreen(p), qBlue(p)});
}

// A full-screen window of one colour, standing in for the desktop.
class Backdrop final : public QWidget {
public:
    explicit Backdrop(QColor color) : color_(color) {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

// Passes frames on to the orb's widget and, while asked to, captures the
// screen under the orb window once each frame is out.
class CapturingCanvas final : public OrbCanvas {
public:
    CapturingCanvas(QtOrbCanvas& canvas, QWidget& window) : canvas_(canvas), window_(window) {}

    bool canBeSeen() const override { return canvas_.canBeSeen(); }
    OrbViewSize viewSize() const override { return canvas_.viewSize(); }
    double pixelRatio() const override { return canvas_.pixelRatio(); }
    OrbRenderMode renderMode() const override { return canvas_.renderMode(); }
    void draw(const OrbFrame& frame) override {
        canvas_.draw(frame);
        if (static_cast<int>(shots.size()) < wanted) {
            shots.push_back(
                {grabScreen(window_.geometry().adjusted(-margin, -margin, margin, margin)), frame});
        }
    }

    struct Shot {
        QImage image;  // the window's area and `margin` pixels around it
        OrbFrame frame;
    };
    std::vector<Shot> shots;
    int wanted = 0;
    int margin = 0;

private:
    QtOrbCanvas& canvas_;
    QWidget& window_;
};

// Sizes of the 8-connected groups of the pixels `lit` marks.
std::vector<int> groupSizes(const std::vector<bool>& lit, int width, int height) {
    std::vector<bool> seen(lit.size(), false);
    std::vector<int> sizes;
    for (int start = 0; start < width * height; ++start) {
        if (!lit[start] || seen[start]) {
            continue;
        }
        int size = 0;
        std::queue<int> open;
        open.push(start);
        seen[start] = true;
        while (!open.empty()) {
            const int at = open.front();
            open.pop();
            ++size;
            const int x = at % width;
            const int y = at / width;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    const int next = ny * width + nx;
                    if (nx >= 0 && ny >= 0 && nx < width && ny < height && lit[next] &&
                        !seen[next]) {
                        seen[next] = true;
                        open.push(next);
                    }
                }
            }
        }
        sizes.push_back(size);
    }
    return sizes;
}

class OrbLookDesktopTest : public testing::Test {
protected:
    static constexpr int kSide = 170;  // a medium orb

    void SetUp() override { ASSERT_NE(QGuiApplication::primaryScreen(), nullptr); }

    // The private desktop has no compositing manager of its own; one that a
    // test started is gone once its process is.
    bool withoutCompositor() {
        return waitUntil([&] { return !hints.isCompositing(); }, 5s);
    }

    void showBackdrop(QColor color) {
        backdrop = std::make_unique<Backdrop>(color);
        backdrop->show();
        ASSERT_TRUE(waitUntil(
            [&] { return isNear(grabScreen(QRect(5, 5, 1, 1)).pixel(0, 0), color.rgb(), 2); }, 5s));
    }

    // The orb as Murmel shows it: its view ticking on the run loop, its
    // widget in an overlay panel, frames sent straight to the window.
    void showOrb() {
        orbPanel = std::make_unique<QtOverlayPanel>(&hints);
        canvas = new QtOrbCanvas;  // owned by the panel
        canvas->setPresenter(&presenter);
        orbPanel->setContent(canvas);
        orbPanel->setFrame(Rect(400, 300, kSide, kSide));
        capturing = std::make_unique<CapturingCanvas>(*canvas, orbPanel->window());
        view = std::make_unique<OrbView>(runLoop, clock, *capturing);
        view->voiceLevel = [this] { return level; };
        orbPanel->showWithoutActivating();
        view->startAnimating();
    }

    // Captures the next `count` drawn frames.
    void capture(int count, int margin = 0) {
        capturing->shots.clear();
        capturing->margin = margin;
        capturing->wanted = count;
        ASSERT_TRUE(
            waitUntil([&] { return static_cast<int>(capturing->shots.size()) == count; }, 10s));
        capturing->wanted = 0;
    }

    X11OverlayHints hints;
    X11FramePresenter presenter;
    QtRunLoop runLoop;
    SystemClock clock;
    std::unique_ptr<Backdrop> backdrop;
    std::unique_ptr<QtOverlayPanel> orbPanel;
    QtOrbCanvas* canvas = nullptr;
    std::unique_ptr<CapturingCanvas> capturing;
    std::unique_ptr<OrbView> view;
    float level = 0.0f;
};

// What one shot of the shaped orb is made of.
struct ShapedPicture {
    int backdrop = 0;
    int line = 0;
    int other = 0;  // neither: a darkened colour, a blotch
    std::vector<int> groups;
};

ShapedPicture classify(const CapturingCanvas::Shot& shot, QRgb backdrop) {
    const Color& c = shot.frame.bands[0].color;
    const QRgb line =
        qRgb(static_cast<int>(c.red * 255 + 0.5), static_cast<int>(c.green * 255 + 0.5),
             static_cast<int>(c.blue * 255 + 0.5));
    ShapedPicture picture;
    const int width = shot.image.width();
    const int height = shot.image.height();
    std::vector<bool> lit(static_cast<std::size_t>(width * height), false);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb p = shot.image.pixel(x, y);
            if (isNear(p, line, 3)) {
                ++picture.line;
                lit[static_cast<std::size_t>(y * width + x)] = true;
            } else if (isNear(p, backdrop, 3)) {
                ++picture.backdrop;
            } else {
                ++picture.other;
            }
        }
    }
    picture.groups = groupSizes(lit, width, height);
    std::sort(picture.groups.rbegin(), picture.groups.rend());
    return picture;
}

TEST_F(OrbLookDesktopTest, WithoutCompositorTheOrbIsCrispContinuousLinesInFullColour) {
    ASSERT_TRUE(withoutCompositor()) << "the test expects a desktop without a compositor";
    const QColor desk(205, 215, 230);
    showBackdrop(desk);
    showOrb();
    ASSERT_TRUE(waitUntil([&] { return canvas->renderMode() == OrbRenderMode::shapeMask; }, 5s));

    struct Phase {
        const char* name;
        bool dictating;
        float level;
    };
    for (const Phase phase : {Phase{"idle", false, 0.0f}, Phase{"dictating", true, 0.8f}}) {
        view->setDictating(phase.dictating);
        level = phase.level;
        if (phase.dictating) {
            ASSERT_TRUE(waitUntil([&] { return view->focus() > 0.95; }, 10s));
        }
        capture(12);
        for (std::size_t i = 0; i < capturing->shots.size(); ++i) {
            const auto& shot = capturing->shots[i];
            if (i == 0) {
                shot.image.save(screenshotFolder() + "/orb-shaped-" + phase.name + ".png");
            }
            const ShapedPicture picture = classify(shot, desk.rgb());
            SCOPED_TRACE(std::string(phase.name) + " frame " + std::to_string(i));
            EXPECT_EQ(shot.frame.mode, OrbRenderMode::shapeMask);
            // Every pixel is the desktop or the lines' own colour: no
            // darkened colour, no dark blotches where the glow would be.
            EXPECT_EQ(picture.other, 0);
            EXPECT_GT(picture.line, 800) << "the lines are there";
            // One wireframe: the lines meet, nothing is left as loose dots.
            ASSERT_FALSE(picture.groups.empty());
            EXPECT_GE(picture.groups.front(), picture.line * 97 / 100)
                << picture.groups.size() << " separate groups";
            EXPECT_TRUE(picture.groups.size() == 1 || picture.groups[1] >= 4)
                << "an isolated dot of " << picture.groups.back() << " pixels";
        }
    }
}

TEST_F(OrbLookDesktopTest, WithCompositorTheGlowFadesOutInsideTheWindow) {
    desktop::Child compositor(QStringLiteral("xcompmgr"), {},
                              QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(waitUntil([&] { return hints.isCompositing(); }, 10s))
        << compositor.output().toStdString();
    const QColor desk(18, 18, 26);
    showBackdrop(desk);
    showOrb();
    // Blended by the compositor: translucent pixels, no shape.
    ASSERT_TRUE(waitUntil(
        [&] {
            return canvas->renderMode() == OrbRenderMode::translucent &&
                   orbPanel->window().windowHandle()->mask().isEmpty();
        },
        5s));

    // The widest glow: dictating at full voice.
    view->setDictating(true);
    level = 1.0f;
    ASSERT_TRUE(waitUntil([&] { return view->focus() > 0.95 && view->voice() > 0.95; }, 10s));
    constexpr int kMargin = 4;
    capture(8, kMargin);
    for (std::size_t i = 0; i < capturing->shots.size(); ++i) {
        const auto& shot = capturing->shots[i];
        if (i == 0) {
            shot.image.save(screenshotFolder() + "/orb-composited-dictating.png");
        }
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(shot.frame.mode, OrbRenderMode::translucent);
        EXPECT_GT(shot.frame.glow.opacity, 0.8f);
        const QImage& image = shot.image;
        // Along the window's edge the glow has faded into the desktop: the
        // outermost pixels match those just outside, with no step.
        int step = 0;
        for (int i = 0; i < kSide; ++i) {
            const int in = kMargin + i;
            const std::pair<QPoint, QPoint> pairs[] = {
                {{in, kMargin}, {in, kMargin - 1}},
                {{in, kMargin + kSide - 1}, {in, kMargin + kSide}},
                {{kMargin, in}, {kMargin - 1, in}},
                {{kMargin + kSide - 1, in}, {kMargin + kSide, in}},
            };
            for (const auto& [inside, outside] : pairs) {
                step = std::max(step, std::abs(brightness(image.pixel(inside)) -
                                               brightness(image.pixel(outside))));
            }
        }
        EXPECT_LE(step, 3);
        // The glow is there: between the lines and just outside the sphere
        // the desktop is lit.
        const QPoint centre(kMargin + kSide / 2, kMargin + kSide / 2);
        const double r = shot.frame.radius;
        double lit = 0;
        int count = 0;
        for (int a = 0; a < 72; ++a) {
            const double angle = a * M_PI / 36;
            const QPoint p(
                centre.x() + static_cast<int>(std::lround((r * 1.45) * std::cos(angle))),
                centre.y() + static_cast<int>(std::lround((r * 1.45) * std::sin(angle))));
            lit += brightness(image.pixel(p)) - brightness(desk.rgb());
            ++count;
        }
        EXPECT_GT(lit / count, 4.0) << "no glow around the sphere";
    }
}

// The window system reports a compositing manager that comes or goes: the
// orb on screen switches between blended and shaped with its next frames.
TEST_F(OrbLookDesktopTest, TheShownOrbFollowsACompositorThatComesAndGoes) {
    ASSERT_TRUE(withoutCompositor()) << "the test expects a desktop without a compositor";
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    Display* display = x11->display();
    X11CompositorWatch watch(x11->connection(), DefaultScreen(display),
                             static_cast<std::uint32_t>(DefaultRootWindow(display)));
    ASSERT_TRUE(watch.isTracking()) << "the X server reports no selection changes";
    EXPECT_FALSE(watch.isCompositing());

    showOrb();
    const auto shaped = [&] {
        return canvas->renderMode() == OrbRenderMode::shapeMask &&
               !orbPanel->window().windowHandle()->mask().isEmpty();
    };
    const auto blended = [&] {
        return canvas->renderMode() == OrbRenderMode::translucent &&
               orbPanel->window().windowHandle()->mask().isEmpty();
    };
    ASSERT_TRUE(waitUntil(shaped, 5s));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            desktop::Child compositor(QStringLiteral("xcompmgr"), {},
                                      QProcessEnvironment::systemEnvironment());
            ASSERT_TRUE(waitUntil([&] { return watch.isCompositing(); }, 10s))
                << compositor.output().toStdString();
            EXPECT_TRUE(waitUntil(blended, 5s));
        }  // the compositor is stopped
        ASSERT_TRUE(waitUntil([&] { return !watch.isCompositing(); }, 10s));
        EXPECT_TRUE(waitUntil(shaped, 5s));
    }
}

TEST_F(OrbLookDesktopTest, WithoutCompositorCaptionTextStaysInsideItsBubbleInEveryFrame) {
    ASSERT_TRUE(withoutCompositor()) << "the test expects a desktop without a compositor";
    const QColor desk(205, 215, 230);
    showBackdrop(desk);
    QtScreens screens;
    const Rect orbRect =
        orbFrame(Corner::bottomRight, OrbSize::medium, screens.menuBarScreen()->visibleFrame);
    QtCaptionSurface surface(&hints);
    CaptionPanel caption(surface, screens, runLoop);
    QWidget& window = surface.overlayPanel().window();

    const std::string sentence =
        "so I was thinking that we could meet on Thursday afternoon at the small cafe near the "
        "station and go through the plans for the garden together before the builders arrive "
        "next week with all of their heavy machines";
    std::vector<std::string> partials{""};
    for (std::size_t space = sentence.find(' '); space != std::string::npos;
         space = sentence.find(' ', space + 1)) {
        partials.push_back(sentence.substr(0, space));
    }
    partials.push_back(sentence);

    // What the screen shows where the bubble's window is, compared with the
    // bubble's own picture: inside its outline the window shows that picture
    // (its colour values as they are: nothing blends them), elsewhere the
    // desktop. (Outside the window, what a shrinking bubble uncovers is the
    // desktop's to repaint.)
    struct Comparison {
        int wrong = 0;         // within the bubble's outline
        int wrongAround = 0;   // in the window's corners, outside the outline
        int bubblePixels = 0;  // pixels that should show the bubble
        int deskPixels = 0;    // of those, how many show the desktop instead
        int textPixels = 0;
        QRect wrongArea;
    };
    const auto compare = [&] {
        const QRect bubble = window.geometry();
        const QImage drawn =
            window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage seen = grabScreen(bubble);
        Comparison result;
        for (int y = 0; y < seen.height(); ++y) {
            const auto* own = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
            for (int x = 0; x < seen.width(); ++x) {
                const QRgb shown = seen.pixel(x, y);
                const bool opaque = qAlpha(own[x]) >= 128;
                const QRgb expected =
                    opaque ? qRgb(qRed(own[x]), qGreen(own[x]), qBlue(own[x])) : desk.rgb();
                if (!isNear(shown, expected, 6)) {
                    ++(opaque ? result.wrong : result.wrongAround);
                    result.wrongArea |= QRect(x, y, 1, 1);
                }
                result.bubblePixels += opaque ? 1 : 0;
                result.deskPixels += opaque && isNear(shown, desk.rgb(), 6) ? 1 : 0;
                result.textPixels += opaque && qGray(own[x]) > 200 ? 1 : 0;
            }
        }
        return result;
    };
    const auto describe = [](const Comparison& c) {
        std::ostringstream text;
        text << c.wrong << " + " << c.wrongAround << " pixels wrong within (" << c.wrongArea.x()
             << ", " << c.wrongArea.y() << ") " << c.wrongArea.width() << " x "
             << c.wrongArea.height();
        return text.str();
    };

    // Each partial is one frame: what the screen shows as soon as `show`
    // returns, and again once Qt has handled what it queued. Only a bubble
    // that was hidden may be missing as `show` returns: it is then not on
    // the screen at all until the window system has mapped it.
    int framesWithText = 0;
    for (std::size_t i = 0; i < partials.size(); ++i) {
        const bool wasShown = window.isVisible();
        caption.show(partials[i], orbRect);
        SCOPED_TRACE("partial " + std::to_string(i) + ": " + partials[i]);
        // The bubble's own pixels are right at once; in the corners around
        // its outline what the old bubble covered may wait for the desktop
        // to repaint.
        const Comparison atOnce = compare();
        const bool notYetMapped = !wasShown && atOnce.deskPixels == atOnce.bubblePixels;
        EXPECT_TRUE(atOnce.wrong == 0 || notYetMapped) << describe(atOnce);
        if (notYetMapped) {
            EXPECT_TRUE(waitUntil([&] { return compare().wrong == 0; }, 5s));
        }
        QCoreApplication::processEvents();
        const Comparison later = compare();
        EXPECT_EQ(later.wrong + later.wrongAround, 0) << describe(later);
        framesWithText += later.textPixels > 0 ? 1 : 0;
        if (i == partials.size() / 2 || i + 1 == partials.size()) {
            grabScreen(window.geometry().adjusted(-30, -10, 30, 10))
                .save(screenshotFolder() + "/caption-shaped-" + QString::number(i) + ".png");
        }
    }
    // All but the first ("Listening…", dimmed) show bright text.
    EXPECT_EQ(framesWithText, static_cast<int>(partials.size()) - 1);
    EXPECT_GE(partials.size(), 40u);
}

}  // namespace
}  // namespace murmel

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
