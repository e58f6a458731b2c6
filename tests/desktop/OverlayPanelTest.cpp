// The overlay panel, the screens and the caption bubble on a real X server
// (Xvfb: no window manager, no compositor): stacking, click-through, focus,
// the shaped-window fallback, screen changes and what the bubble looks like.
#include "platform/qt/QtOverlayPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/OrbPlacement.h"
#include "desktop/support/DesktopHarness.h"
#include "orb/CaptionPanel.h"
#include "orb/OrbFrame.h"
#include "platform/qt/QtCaptionSurface.h"
#include "platform/qt/QtOrbCanvas.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/qt/QtScreens.h"
#include "platform/x11/X11FramePresenter.h"
#include "platform/x11/X11OverlayHints.h"
#include "support/GeometryPrinting.h"

// Xlib after Qt: its macros break Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace murmel {
namespace {

using namespace std::chrono_literals;
using desktop::pump;
using desktop::waitUntil;

// Xvfb's screen in scripts/with-desktop.
constexpr int kScreenWidth = 1440;
constexpr int kScreenHeight = 900;

const QColor kTargetColor(40, 160, 60);
const QColor kDiscColor(220, 40, 40);

// An ordinary application window that counts the clicks it gets.
class ClickTarget final : public QWidget {
public:
    ClickTarget() {
        setWindowTitle("click target");
        setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, kTargetColor);
        setPalette(palette);
    }
    int presses = 0;
    QPoint lastPress;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        lastPress = event->position().toPoint();
    }
};

// Overlay content: an opaque disc filling the widget, clear around it.
class Disc final : public QWidget {
public:
    explicit Disc(QColor color) : color_(color) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QColor color_;
};

// A full-screen window with a light gradient, standing in for the desktop.
class Backdrop final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(200, 215, 235));
        gradient.setColorAt(1, QColor(235, 225, 205));
        painter.fillRect(rect(), gradient);
    }
};

// A connection of the test's own to the X server.
class XConnection {
public:
    XConnection() : display_(XOpenDisplay(nullptr)) {}
    ~XConnection() {
        if (display_) {
            XCloseDisplay(display_);
        }
    }
    Display* get() const { return display_; }
    ::Window root() const { return DefaultRootWindow(display_); }

    // Top-level windows, bottom to top.
    std::vector<::Window> stacking() const {
        ::Window rootReturn = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        std::vector<::Window> result;
        if (XQueryTree(display_, root(), &rootReturn, &parent, &children, &count)) {
            result.assign(children, children + count);
            XFree(children);
        }
        return result;
    }

    ::Window focus() const {
        ::Window focused = 0;
        int revert = 0;
        XGetInputFocus(display_, &focused, &revert);
        return focused;
    }

    bool isViewable(::Window window) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) &&
               attributes.map_state == IsViewable;
    }

    // Whether some client (here: Qt) still takes the window's expose events.
    bool exposesAreSelected(::Window window) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) &&
               (attributes.all_event_masks & ExposureMask) != 0;
    }

    bool isOverrideRedirect(::Window window) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) && attributes.override_redirect;
    }

    // The 32-bit items of a window property.
    std::vector<unsigned long> property(::Window window, const char* name) const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> result;
        if (XGetWindowProperty(display_, window, atom(name), 0, 1024, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data) {
            if (format == 32) {
                // Xlib hands 32-bit items over as (sign-extended) longs.
                auto* items = reinterpret_cast<unsigned long*>(data);
                for (unsigned long i = 0; i < count; ++i) {
                    result.push_back(items[i] & 0xFFFFFFFFUL);
                }
            }
            XFree(data);
        }
        return result;
    }

    void setRootProperty(const char* name, const std::vector<long>& values) {
        XChangeProperty(display_, root(), atom(name), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
        XSync(display_, False);
    }

    void deleteRootProperty(const char* name) {
        XDeleteProperty(display_, root(), atom(name));
        XSync(display_, False);
    }

    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

    void click(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }

private:
    Display* display_;
};

QImage grabScreen(const QRect& area = QRect(0, 0, kScreenWidth, kScreenHeight)) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QColor pixelAt(int x, int y) {
    return grabScreen(QRect(x, y, 1, 1)).pixelColor(0, 0);
}

bool isNear(const QColor& a, const QColor& b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(const QColor& color) {
    return color.name().toStdString();
}

QString screenshotFolder() {
    QString folder = qEnvironmentVariable("MURMEL_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        folder = QCoreApplication::applicationDirPath() + "/screenshots";
    }
    QDir().mkpath(folder);
    return folder;
}

::Window xid(const QWidget& widget) {
    return static_cast<::Window>(widget.winId());
}

class OverlayPanelTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(x.get(), nullptr) << "no X display";
        ASSERT_FALSE(hints.isCompositing()) << "the test expects a desktop without a compositor";
    }

    // Shows an ordinary window at `rect` (Qt coordinates) with the focus.
    void showTarget(ClickTarget& target, const QRect& rect) {
        target.setGeometry(rect);
        target.show();
        target.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return x.isViewable(xid(target)); }, 5s));
        ASSERT_TRUE(waitUntil([&] { return x.focus() == xid(target); }, 5s));
        ASSERT_TRUE(waitUntil(
            [&] { return isNear(pixelAt(rect.center().x(), rect.center().y()), kTargetColor); },
            5s));
    }

    XConnection x;
    X11OverlayHints hints;
};

TEST_F(OverlayPanelTest, FloatsAboveLetsClicksThroughAndNeverTakesTheFocus) {
    ClickTarget target;
    showTarget(target, QRect(200, 200, 400, 300));

    QtOverlayPanel panel(&hints);
    panel.setContent(new Disc(kDiscColor));
    // Qt (300, 250) to (400, 350): desktop y = 900 - 350.
    panel.setFrame(Rect(300, 550, 100, 100));
    EXPECT_EQ(panel.window().geometry(), QRect(300, 250, 100, 100));
    EXPECT_EQ(panel.frame(), Rect(300, 550, 100, 100));
    EXPECT_FALSE(panel.isVisible());

    panel.showWithoutActivating();
    EXPECT_TRUE(panel.isVisible());
    const ::Window panelWindow = xid(panel.window());
    ASSERT_TRUE(waitUntil([&] { return x.isViewable(panelWindow); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return isNear(pixelAt(350, 300), kDiscColor); }, 5s))
        << describe(pixelAt(350, 300));

    // Above the ordinary window.
    const auto stack = x.stacking();
    const auto panelAt = std::find(stack.begin(), stack.end(), panelWindow);
    const auto targetAt = std::find(stack.begin(), stack.end(), xid(target));
    ASSERT_NE(panelAt, stack.end());
    ASSERT_NE(targetAt, stack.end());
    EXPECT_GT(panelAt - stack.begin(), targetAt - stack.begin());

    // Without a compositor the window is shaped to the disc: the ordinary
    // window shows in the panel's corners, not black.
    EXPECT_TRUE(waitUntil([&] { return isNear(pixelAt(302, 252), kTargetColor); }, 5s))
        << describe(pixelAt(302, 252));
    EXPECT_TRUE(isNear(pixelAt(397, 347), kTargetColor)) << describe(pixelAt(397, 347));

    // Unmanaged, on every desktop, a notification; never the focus.
    EXPECT_TRUE(x.isOverrideRedirect(panelWindow));
    EXPECT_EQ(x.property(panelWindow, "_NET_WM_DESKTOP"), std::vector<unsigned long>{0xFFFFFFFFUL});
    const auto types = x.property(panelWindow, "_NET_WM_WINDOW_TYPE");
    EXPECT_NE(std::find(types.begin(), types.end(), x.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION")),
              types.end());
    pump(200ms);
    EXPECT_EQ(x.focus(), xid(target));
    EXPECT_NE(QGuiApplication::focusWindow(), panel.window().windowHandle());

    // A click on the disc reaches the window below.
    x.click(350, 300);
    ASSERT_TRUE(waitUntil([&] { return target.presses == 1; }, 5s));
    EXPECT_EQ(target.lastPress, QPoint(150, 100));
    pump(100ms);
    EXPECT_EQ(x.focus(), xid(target));

    // Bringing it to the front again when another window went above it.
    ClickTarget later;
    showTarget(later, QRect(250, 220, 300, 200));
    panel.showWithoutActivating();
    EXPECT_TRUE(waitUntil([&] { return isNear(pixelAt(350, 300), kDiscColor); }, 5s));
    EXPECT_EQ(x.focus(), xid(later));

    panel.hide();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(waitUntil([&] { return !x.isViewable(panelWindow); }, 5s));
}

TEST_F(OverlayPanelTest, OrbWindowIsShapedToTheOrbsOpaquePixels) {
    ClickTarget target;
    showTarget(target, QRect(200, 200, 400, 300));

    QtOverlayPanel panel(&hints);
    auto* canvas = new QtOrbCanvas;  // owned by the panel
    panel.setContent(canvas);
    panel.setFrame(Rect(300, 550, 100, 100));  // Qt (300, 250) to (400, 350)
    panel.showWithoutActivating();
    ASSERT_TRUE(waitUntil([&] { return x.isViewable(xid(panel.window())); }, 5s));

    // One bold line, its ends fading out, and a faint one: the window takes
    // the shape of the pixels at least half opaque, frame by frame.
    const auto frameWith = [](OrbSegment bold) {
        OrbFrame frame;
        frame.size = {100.0, 100.0};
        frame.bands[0] = {{bold}, {0.9, 0.2, 0.2, 1.0}, 6.0};
        frame.bands[4] = {{{{10.0, 10.0}, {90.0, 10.0}}}, {0.9, 0.2, 0.2, 0.2}, 1.0};
        frame.glow = {{0.9, 0.2, 0.2, 1.0}, 0.3f, 3.0};
        return frame;
    };
    const auto shapeFollowsImage = [&] {
        const QRegion shape = panel.window().windowHandle()->mask();
        const QImage& image = canvas->image();
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                if (shape.contains(QPoint(x, y)) != (qAlpha(image.pixel(x, y)) >= 128)) {
                    return false;
                }
            }
        }
        return true;
    };
    for (const OrbSegment bold :
         {OrbSegment{{20.0, 50.0}, {80.0, 50.0}}, OrbSegment{{50.0, 15.0}, {50.0, 85.0}}}) {
        canvas->draw(frameWith(bold));
        EXPECT_TRUE(waitUntil(shapeFollowsImage, 5s));
    }

    // A shaped window takes the shape with the picture, as it is drawn; the
    // pictures go straight to the window, and fill what the new shape
    // uncovers. Its expose events are off only in between.
    X11FramePresenter presenter;
    canvas->setPresenter(&presenter);
    for (const OrbSegment bold :
         {OrbSegment{{15.0, 20.0}, {85.0, 80.0}}, OrbSegment{{50.0, 15.0}, {50.0, 85.0}}}) {
        canvas->draw(frameWith(bold));
        EXPECT_TRUE(shapeFollowsImage());
    }
    EXPECT_EQ(presenter.presentedCount(), 2u);
    EXPECT_TRUE(x.exposesAreSelected(xid(panel.window())));

    // The vertical line shows; beside it and over the faint line the
    // ordinary window below does.
    EXPECT_TRUE(waitUntil([&] { return isNear(pixelAt(350, 300), QColor(230, 51, 51), 30); }, 5s))
        << describe(pixelAt(350, 300));
    EXPECT_TRUE(waitUntil([&] { return isNear(pixelAt(320, 300), kTargetColor); }, 5s))
        << describe(pixelAt(320, 300));
    EXPECT_TRUE(waitUntil([&] { return isNear(pixelAt(330, 340), kTargetColor); }, 5s))
        << describe(pixelAt(330, 340));
}

TEST_F(OverlayPanelTest, OpacityReachesTheWindowAndFades) {
    QtOverlayPanel panel(&hints);
    panel.setContent(new Disc(kDiscColor));
    panel.showWithoutActivating();
    const ::Window panelWindow = xid(panel.window());
    auto opacity = [&] { return x.property(panelWindow, "_NET_WM_WINDOW_OPACITY"); };

    panel.setAlpha(0.5);
    EXPECT_EQ(panel.alpha(), 0.5);
    EXPECT_TRUE(
        waitUntil([&] { return opacity() == std::vector<unsigned long>{0x80000000UL}; }, 2s));

    panel.animateAlpha(0, Seconds(0.25));
    EXPECT_EQ(panel.alpha(), 0) << "reads the target while fading";
    EXPECT_TRUE(waitUntil([&] { return opacity() == std::vector<unsigned long>{0UL}; }, 2s));
    EXPECT_TRUE(panel.isVisible()) << "a fade does not take the window away";
}

TEST_F(OverlayPanelTest, ScreensReportTheAvailableAreaInDesktopCoordinates) {
    QtScreens screens;
    auto screen = screens.menuBarScreen();
    ASSERT_TRUE(screen.has_value());
    EXPECT_EQ(screen->frame, Rect(0, 0, kScreenWidth, kScreenHeight));

    // A panel 30 pixels high along the top edge of the screen.
    int changes = 0;
    screens.onParametersChange = [&] { ++changes; };
    x.setRootProperty("_NET_WORKAREA", {0, 30, kScreenWidth, kScreenHeight - 30});
    ASSERT_TRUE(waitUntil([&] { return changes > 0; }, 5s)) << "no change reported";
    pump(100ms);
    EXPECT_EQ(changes, 1) << "one change, reported once";
    EXPECT_EQ(screens.menuBarScreen()->visibleFrame, Rect(0, 0, kScreenWidth, kScreenHeight - 30));

    // The orb in the top-right corner lands 12 pixels below that panel.
    QtOverlayPanel orb(&hints);
    orb.setFrame(
        orbFrame(Corner::topRight, OrbSize::medium, screens.menuBarScreen()->visibleFrame));
    EXPECT_EQ(orb.window().geometry(), QRect(kScreenWidth - 12 - 170, 30 + 12, 170, 170));

    x.deleteRootProperty("_NET_WORKAREA");
    ASSERT_TRUE(waitUntil([&] { return changes == 2; }, 5s));
    EXPECT_EQ(screens.menuBarScreen()->visibleFrame, Rect(0, 0, kScreenWidth, kScreenHeight));
}

// Counts the pixels of `image` inside `area` that are nearly white.
int brightPixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) > 200) {
                ++count;
            }
        }
    }
    return count;
}

TEST_F(OverlayPanelTest, CaptionBubbleBesideTheOrb) {
    Backdrop backdrop;
    backdrop.setGeometry(0, 0, kScreenWidth, kScreenHeight);
    backdrop.show();
    ASSERT_TRUE(waitUntil([&] { return x.isViewable(xid(backdrop)); }, 5s));

    QtScreens screens;
    QtRunLoop runLoop;
    const Rect orbRect =
        orbFrame(Corner::bottomRight, OrbSize::medium, screens.menuBarScreen()->visibleFrame);
    QtOverlayPanel orb(&hints);
    orb.setContent(new Disc(QColor(60, 110, 230)));
    orb.setFrame(orbRect);
    orb.showWithoutActivating();

    QtCaptionSurface surface(&hints);
    CaptionPanel caption(surface, screens, runLoop);
    const QString folder = screenshotFolder();
    const QRect shot(kScreenWidth - 660, kScreenHeight - 230, 660, 230);

    caption.show("", orb.frame());
    const QRect bubble = surface.overlayPanel().window().geometry();
    // Left of the orb, 8 pixels over it, centred on it.
    EXPECT_EQ(bubble.right() + 1, kScreenWidth - 12 - 170 + 8);
    EXPECT_LE(std::abs(bubble.center().y() - (kScreenHeight - 12 - 85 - 1)), 1);
    ASSERT_TRUE(waitUntil([&] { return x.isViewable(xid(surface.overlayPanel().window())); }, 5s));
    pump(300ms);
    QImage listening = grabScreen(shot);
    EXPECT_TRUE(listening.save(folder + "/caption-listening.png"));

    const std::string text =
        "the quick brown fox jumps over the lazy dog and keeps running through the long grass "
        "until the evening comes and the light fades over the hills where it finally rests";
    caption.show(text, orb.frame());
    pump(300ms);
    QImage long3 = grabScreen(shot);
    EXPECT_TRUE(long3.save(folder + "/caption-three-lines.png"));

    const QRect wide = surface.overlayPanel().window().geometry();
    EXPECT_GT(wide.width(), 400);
    EXPECT_LE(wide.width(), 420);
    const QImage screen = grabScreen();
    // The rounded corners show the desktop, not a black square.
    const QColor corner = screen.pixelColor(wide.left() + 1, wide.top() + 1);
    const QColor desktop = screen.pixelColor(wide.left() - 3, wide.top() + 1);
    EXPECT_TRUE(isNear(corner, desktop, 20)) << describe(corner) << " vs " << describe(desktop);
    // Dark bubble, light text on it.
    const QColor inside = screen.pixelColor(wide.left() + 6, wide.center().y());
    EXPECT_LT(qGray(inside.rgb()), 80) << describe(inside);
    EXPECT_GT(brightPixels(screen, wide.adjusted(14, 10, -14, -10)), 300);

    // Hiding fades and then removes the bubble; a show during the fade keeps it.
    const ::Window bubbleWindow = xid(surface.overlayPanel().window());
    caption.hide();
    pump(100ms);
    caption.show("still here", orb.frame());
    pump(400ms);
    EXPECT_TRUE(x.isViewable(bubbleWindow));
    caption.hide();
    EXPECT_TRUE(x.isViewable(bubbleWindow));
    EXPECT_TRUE(waitUntil([&] { return !x.isViewable(bubbleWindow); }, 2s));
    EXPECT_FALSE(surface.panel().isVisible());
}

}  // namespace
}  // namespace murmel

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
