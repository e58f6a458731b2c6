// The overlay on a real Wayland compositor (headless sway): the orb and the
// caption as layer surfaces in their corner, above an ordinary window that
// keeps the keyboard focus and gets the clicks made on them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/OrbPlacement.h"
#include "desktop/support/DesktopHarness.h"
#include "platform/qt/QtCaptionSurface.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandOverlaySurface.h"
#include "wayland/support/OverlayFixture.h"

#include <wayland-client.h>
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using desktop::changedPixels;
using desktop::waitUntil;

// Runs a command-line tool to its end and gives what it printed.
QByteArray run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(10000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0)
        << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// The part `area` (output coordinates) of what the compositor shows now.
QImage screenshot(const QRect& area, const QString& path) {
    run("grim",
        {"-g",
         QString("%1,%2 %3x%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height()),
         path});
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// The process id of the window that has the keyboard focus, from sway's tree.
std::optional<qint64> focusedPid(const QJsonObject& node) {
    if (node.value("focused").toBool()) {
        return node.value("pid").toInteger();
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(children).toArray()) {
            if (auto pid = focusedPid(child.toObject())) {
                return pid;
            }
        }
    }
    return std::nullopt;
}

std::optional<qint64> focusedPid() {
    return focusedPid(QJsonDocument::fromJson(run("swaymsg", {"-r", "-t", "get_tree"})).object());
}

// A pointer device of the test's own on the compositor's seat (the headless
// compositor has none): it moves to a point of the output and clicks there,
// as a mouse would.
class VirtualPointer {
public:
    VirtualPointer() {
        display_ = wl_display_connect(nullptr);
        if (display_ == nullptr) {
            return;
        }
        static const wl_registry_listener listener = {
            [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t) {
                if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
                    static_cast<VirtualPointer*>(data)->manager_ =
                        static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
                            registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
                }
            },
            [](void*, wl_registry*, std::uint32_t) {}};
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &listener, this);
        wl_display_roundtrip(display_);
        if (manager_ != nullptr) {
            pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, nullptr);
            wl_display_roundtrip(display_);
        }
    }
    ~VirtualPointer() {
        if (pointer_ != nullptr) {
            zwlr_virtual_pointer_v1_destroy(pointer_);
        }
        if (manager_ != nullptr) {
            zwlr_virtual_pointer_manager_v1_destroy(manager_);
        }
        if (registry_ != nullptr) {
            wl_registry_destroy(registry_);
        }
        if (display_ != nullptr) {
            wl_display_roundtrip(display_);
            wl_display_disconnect(display_);
        }
    }
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    bool exists() const { return pointer_ != nullptr; }

    // Moves to `point` of an output of `outputSize`.
    void moveTo(const QPoint& point, const QSize& outputSize) {
        zwlr_virtual_pointer_v1_motion_absolute(
            pointer_, now(), static_cast<std::uint32_t>(point.x()),
            static_cast<std::uint32_t>(point.y()), static_cast<std::uint32_t>(outputSize.width()),
            static_cast<std::uint32_t>(outputSize.height()));
        zwlr_virtual_pointer_v1_frame(pointer_);
        wl_display_roundtrip(display_);
    }

    // Clicks the left button at `point` of an output of `outputSize`.
    void clickAt(const QPoint& point, const QSize& outputSize) {
        moveTo(point, outputSize);
        zwlr_virtual_pointer_v1_button(pointer_, now(), kLeftButton,
                                       WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer_);
        zwlr_virtual_pointer_v1_button(pointer_, now(), kLeftButton,
                                       WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer_);
        wl_display_roundtrip(display_);
    }

private:
    static constexpr std::uint32_t kLeftButton = 0x110;  // BTN_LEFT of the kernel's input codes

    std::uint32_t now() const { return static_cast<std::uint32_t>(clock_.elapsed()); }

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    QElapsedTimer clock_ = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
};

// Pixels of `image` that differ by more than a little from its most common
// colour (what lies under anything drawn on it).
int pixelsOffBackground(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    if (counts.empty()) {
        return 0;
    }
    const QRgb background =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    QImage plain(image.size(), QImage::Format_RGB32);
    plain.fill(background);
    return changedPixels(plain, image);
}

// Besides, a pointer of the test's own that clicks on the overlay.
class OverlayWaylandTest : public desktop::OverlayFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(pointer.exists()) << "the compositor offers virtual pointers";
        OverlayFixture::SetUp();
    }

    QString shot(const QString& name) const {
        return QString::fromStdString((home.path() / name.toStdString()).string());
    }

    // Clicks at `point` (output coordinates).
    void clickAt(const QPoint& point) {
        pointer.clickAt(point, QGuiApplication::primaryScreen()->geometry().size());
    }

    VirtualPointer pointer;
};

TEST_F(OverlayWaylandTest, OrbShowsInItsCornerLetsClicksThroughAndNeverTakesTheFocus) {
    desktop::CornerOrb orb(connection, visibleFrame);
    const QRect& onScreen = orb.onScreen;
    // In the bottom-right corner of the output, 12 points from both edges.
    EXPECT_EQ(onScreen.right() + 1, qtRectFromDesktop(visibleFrame).right() + 1 - 12);
    EXPECT_EQ(onScreen.bottom() + 1, qtRectFromDesktop(visibleFrame).bottom() + 1 - 12);
    const QImage before = screenshot(onScreen, shot("before.png"));

    const std::optional<qint64> focusBefore = focusedPid();
    ASSERT_EQ(focusBefore, receiver->pid());
    orb.panel.showWithoutActivating();
    EXPECT_TRUE(orb.panel.isVisible());
    EXPECT_TRUE(orb.canvas->canBeSeen());
    orb.view.startAnimating();
    ASSERT_TRUE(waitForFrame(orb.surface, 1));

    const QImage shown = screenshot(onScreen, shot("orb.png"));
    EXPECT_GT(changedPixels(before, shown), onScreen.width() * onScreen.height() / 10)
        << "the orb is on screen in its corner";
    // Translucent: the window below shows through the orb's edge and around it.
    EXPECT_LT(changedPixels(before, shown), onScreen.width() * onScreen.height());

    clickAt(onScreen.center());
    EXPECT_TRUE(receiver->waitForOutput("click", 5s)) << "the click reached the window below";
    EXPECT_EQ(focusedPid(), receiver->pid());
    EXPECT_FALSE(receiver->output().contains("focus lost"));

    // Hidden, the corner shows the window below again (the mouse pointer
    // out of the way).
    pointer.moveTo(QPoint(0, 0), QGuiApplication::primaryScreen()->geometry().size());
    orb.view.stopAnimating();
    orb.panel.hide();
    EXPECT_FALSE(orb.canvas->canBeSeen());
    ASSERT_TRUE(compositorCaughtUp());
    EXPECT_LT(changedPixels(before, screenshot(onScreen, shot("hidden.png"))), 10);
    EXPECT_GT(orb.surface.framesSent(), 1u);
}

TEST_F(OverlayWaylandTest, CaptionShowsAndItsOpacityReachesThePixels) {
    auto owned = std::make_unique<WaylandOverlaySurface>(connection, "murmel-caption");
    WaylandOverlaySurface& surface = *owned;
    QtCaptionSurface caption(nullptr, std::move(owned));
    OverlayPanel& panel = caption.panel();
    // Bottom left, beside where an orb would be.
    const Rect frame(Point{200, 40}, Size{320, 60});
    panel.setFrame(frame);
    caption.setTextFrame(Rect(Point{14, 10}, Size{292, 40}));
    caption.setText({"hello from the overlay"}, CaptionTextColor::primary);
    const QRect onScreen = qtRectFromDesktop(frame);
    const QImage before = screenshot(onScreen, shot("before.png"));

    panel.showWithoutActivating();
    ASSERT_TRUE(waitForFrame(surface, 0));
    const QImage shown = screenshot(onScreen, shot("caption.png"));
    EXPECT_GT(changedPixels(before, shown), onScreen.width() * onScreen.height() / 2);

    // Opacity 0: nothing of it can be seen, though it stays on screen.
    const std::uint64_t sent = surface.framesSent();
    panel.setAlpha(0);
    ASSERT_TRUE(waitForFrame(surface, sent));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_LT(changedPixels(before, screenshot(onScreen, shot("transparent.png"))), 10);

    // A fade back brings it back, in steps.
    const std::uint64_t faded = surface.framesSent();
    panel.animateAlpha(1, Seconds(0.3));
    EXPECT_TRUE(waitUntil([&] { return surface.framesSent() > faded + 3; }, 5s));
    EXPECT_TRUE(waitUntil(
        [&] {
            return changedPixels(before, screenshot(onScreen, shot("faded-in.png"))) >
                   onScreen.width() * onScreen.height() / 2;
        },
        5s));

    clickAt(onScreen.center());
    EXPECT_TRUE(receiver->waitForOutput("click", 5s));
    EXPECT_EQ(focusedPid(), receiver->pid());
}

// Murmel itself, on its Wayland backend: the orb it shows at start sits in
// the default corner (bottom right), above the receiving window, which keeps
// the focus and gets the clicks made on the orb.
TEST(MurmelOverlayWaylandTest, OrbInItsCornerAtStartLetsClicksThrough) {
    VirtualPointer pointer;
    ASSERT_TRUE(pointer.exists()) << "the compositor offers virtual pointers";
    QProcessEnvironment environment;
    environment.insert("MURMEL_BACKEND", "wayland");
    desktop::MurmelUnderTest murmel({}, {}, environment);
    ASSERT_NE(murmel.logText().find("desktop backend wayland"), std::string::npos)
        << murmel.logText();

    const QRect output = QGuiApplication::primaryScreen()->geometry();
    const int side = static_cast<int>(OrbSize(OrbSize::medium).side());
    const QRect corner(output.right() + 1 - 12 - side, output.bottom() + 1 - 12 - side, side, side);
    const QRect otherCorner(output.left() + 12, corner.top(), side, side);
    const QString shot = QString::fromStdString((murmel.home().path() / "corner.png").string());
    EXPECT_TRUE(waitUntil(
        [&] { return pixelsOffBackground(screenshot(corner, shot)) > side * side / 20; }, 20s))
        << "the orb is drawn in the bottom-right corner";
    EXPECT_LT(pixelsOffBackground(screenshot(otherCorner, shot)), side * side / 100);

    pointer.clickAt(corner.center(), output.size());
    EXPECT_TRUE(murmel.receiver().waitForOutput("click", 5s));
    EXPECT_EQ(focusedPid(), murmel.receiver().pid());
    EXPECT_FALSE(murmel.receiver().output().contains("focus lost"));
}

}  // namespace
}  // namespace murmel

int main(int argc, char* argv[]) {
    // Qt's windows on the compositor under test, as Murmel's own; without one
    // (listing the tests) Qt's offscreen platform, and the tests say what
    // they miss.
    qputenv("QT_QPA_PLATFORM",
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "offscreen" : "wayland");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
