// The overlay on KDE Plasma's compositor (headless KWin): the orb as a
// layer surface in its corner, above a receiving window that keeps the
// keyboard focus; and what Murmel finds among KWin's protocols.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <chrono>
#include <optional>
#include <string>

#include "app/OrbPlacement.h"
#include "desktop/support/DesktopHarness.h"
#include "platform/wayland/WaylandDesktopBackend.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "support/KWinScript.h"
#include "wayland/support/OverlayFixture.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using desktop::changedPixels;
using desktop::waitUntil;

// KWin's windows of the process `pid`.
std::vector<QJsonObject> windowsOf(const QJsonValue& state, qint64 pid) {
    std::vector<QJsonObject> found;
    for (const QJsonValue& window : state["windows"].toArray()) {
        if (window["pid"].toInteger() == pid) {
            found.push_back(window.toObject());
        }
    }
    return found;
}

using KWinOverlayTest = desktop::OverlayFixture;

TEST_F(KWinOverlayTest, OrbShowsInItsCornerAndNeverTakesTheFocus) {
    desktop::CornerOrb orb(connection, visibleFrame);
    const QRect& onScreen = orb.onScreen;
    const QImage before = kwin::screenshot(onScreen);
    ASSERT_FALSE(before.isNull()) << "KWin takes screenshots";
    const std::optional<QJsonValue> start = kwin::windows();
    ASSERT_TRUE(start) << "KWin runs scripts";
    ASSERT_EQ((*start)["activePid"].toInteger(), receiver->pid());

    orb.panel.showWithoutActivating();
    orb.view.startAnimating();
    ASSERT_TRUE(waitForFrame(orb.surface, 1));

    // Drawn in the bottom-right corner, 12 points from both edges.
    EXPECT_EQ(onScreen.right() + 1, qtRectFromDesktop(visibleFrame).right() + 1 - 12);
    EXPECT_EQ(onScreen.bottom() + 1, qtRectFromDesktop(visibleFrame).bottom() + 1 - 12);
    const int area = onScreen.width() * onScreen.height();
    QImage shown;
    EXPECT_TRUE(waitUntil(
        [&] {
            shown = kwin::screenshot(onScreen);
            return changedPixels(before, shown) > area / 10;
        },
        10s))
        << "the orb is on screen in its corner";
    // Translucent: what is below shows around it.
    EXPECT_LT(changedPixels(before, shown), area);

    // KWin's own account: the surface sits at the corner, in no window's way
    // for the keyboard; the receiving window stays active.
    const std::optional<QJsonValue> state = kwin::windows();
    ASSERT_TRUE(state);
    const std::vector<QJsonObject> ours = windowsOf(*state, QCoreApplication::applicationPid());
    ASSERT_EQ(ours.size(), 1u) << QJsonDocument(state->toObject()).toJson().toStdString();
    EXPECT_EQ(QRect(ours[0]["x"].toInt(), ours[0]["y"].toInt(), ours[0]["width"].toInt(),
                    ours[0]["height"].toInt()),
              onScreen);
    EXPECT_FALSE(ours[0]["active"].toBool());
    EXPECT_FALSE(ours[0]["wantsInput"].toBool());
    EXPECT_GT(ours[0]["layer"].toInt(), windowsOf(*state, receiver->pid()).at(0)["layer"].toInt())
        << "above ordinary windows";
    EXPECT_EQ((*state)["activePid"].toInteger(), receiver->pid());
    EXPECT_FALSE(receiver->output().contains("focus lost"));

    // Hidden, the corner shows what is below again.
    orb.view.stopAnimating();
    orb.panel.hide();
    ASSERT_TRUE(compositorCaughtUp());
    EXPECT_TRUE(
        waitUntil([&] { return changedPixels(before, kwin::screenshot(onScreen)) < 10; }, 10s));
    EXPECT_TRUE(windowsOf(*kwin::windows(), QCoreApplication::applicationPid()).empty());
    EXPECT_FALSE(receiver->output().contains("focus lost"));
}

// KWin 5.27 offers the layer shell and data control the kde backend builds
// on, but no virtual keyboard and no window list of the wlroots kind: the
// wlroots backend refuses to run here and says why; the compositor's services
// are there for the kde one.
TEST_F(KWinOverlayTest, TheWlrootsBackendSaysWhatKWinLacks) {
    const auto& globals = connection->globals();
    EXPECT_NE(globals.layerShell, nullptr);
    EXPECT_TRUE(WaylandPasteboard::isAvailable(*connection));
    EXPECT_TRUE(WaylandPasteboard::isAvailable(*connection, WaylandSelection::primary));
    EXPECT_EQ(globals.virtualKeyboard, nullptr);
    EXPECT_EQ(globals.toplevelsName, 0u);
    // Data control as wlroots first had it (version 2, with the primary
    // selection), not the later ext_ form.
    EXPECT_EQ(globals.extDataControl, nullptr);
    EXPECT_GE(globals.wlrDataControlVersion, 2u);

    const std::string why = waylandDesktopBackend().whyUnavailable();
    EXPECT_NE(why.find("virtual keyboard"), std::string::npos) << why;

    DesktopBackend backend;
    addCompositorServices(backend, connection);
    EXPECT_TRUE(backend.makeOverlaySurface);
    EXPECT_TRUE(backend.pasteboard);
    EXPECT_TRUE(backend.primaryPasteboard);
}

// Murmel itself on KWin, with the backend it picks for KDE Plasma: the orb
// it shows at start is a layer surface in the default corner (bottom right),
// and the receiving window keeps the focus.
TEST(MurmelOnKWinTest, TheKdeBackendShowsTheOrbInItsCornerWithoutTakingTheFocus) {
    QProcessEnvironment environment;
    environment.insert("MURMEL_BACKEND", "kde");
    desktop::MurmelUnderTest murmel({}, {}, environment);
    ASSERT_NE(murmel.logText().find("desktop backend kde"), std::string::npos) << murmel.logText();

    const QRect output = QGuiApplication::primaryScreen()->geometry();
    const int side = static_cast<int>(OrbSize(OrbSize::medium).side());
    const QRect corner(output.right() + 1 - 12 - side, output.bottom() + 1 - 12 - side, side, side);
    std::vector<QJsonObject> orb;
    std::optional<QJsonValue> state;
    EXPECT_TRUE(waitUntil(
        [&] {
            state = kwin::windows();
            orb.clear();
            // Murmel's square surface (a caption may show beside it).
            for (const QJsonObject& window :
                 state ? windowsOf(*state, murmel.murmel().pid()) : std::vector<QJsonObject>{}) {
                if (window["width"].toInt() == side && window["height"].toInt() == side) {
                    orb.push_back(window);
                }
            }
            return !orb.empty();
        },
        20s))
        << "Murmel's orb is among KWin's windows\n"
        << murmel.logText();
    ASSERT_EQ(orb.size(), 1u) << QJsonDocument(state->toObject()).toJson().toStdString();
    EXPECT_EQ(QRect(orb[0]["x"].toInt(), orb[0]["y"].toInt(), orb[0]["width"].toInt(),
                    orb[0]["height"].toInt()),
              corner);
    EXPECT_FALSE(orb[0]["active"].toBool());
    EXPECT_GT(orb[0]["layer"].toInt(),
              windowsOf(*state, murmel.receiver().pid()).at(0)["layer"].toInt())
        << "above ordinary windows";
    EXPECT_EQ((*kwin::windows())["activePid"].toInteger(), murmel.receiver().pid());
    EXPECT_FALSE(murmel.receiver().output().contains("focus lost"));
    // KWin tells Murmel which application is in front.
    EXPECT_EQ(murmel.logText().find("active window's application is unknown"), std::string::npos)
        << murmel.logText();
}

}  // namespace
}  // namespace murmel

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM",
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "offscreen" : "wayland");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
