// What the overlay tests on a real compositor share: a connection of the
// test's own, a receiving window that has the keyboard focus, the visible
// frame of the output, the orb in its corner, and waits for the compositor.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "app/OrbPlacement.h"
#include "desktop/support/DesktopHarness.h"
#include "orb/OrbView.h"
#include "platform/Clock.h"
#include "platform/qt/QtOrbCanvas.h"
#include "platform/qt/QtOverlayPanel.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/qt/QtScreens.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandOverlaySurface.h"

namespace murmel::desktop {

// Pixels that differ from `before` by more than a little in a channel.
inline int changedPixels(const QImage& before, const QImage& after) {
    int count = 0;
    for (int y = 0; y < std::min(before.height(), after.height()); ++y) {
        for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
            const QRgb a = before.pixel(x, y);
            const QRgb b = after.pixel(x, y);
            count += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                               std::abs(qBlue(a) - qBlue(b))}) > 24
                         ? 1
                         : 0;
        }
    }
    return count;
}

// The orb on a layer surface of its own, placed (not yet shown) in the
// bottom-right corner of `visibleFrame` at the medium size, with a view
// that animates it at a steady voice level once started.
struct CornerOrb {
    CornerOrb(std::shared_ptr<WaylandConnection> connection, const Rect& visibleFrame)
        : CornerOrb(std::make_unique<WaylandOverlaySurface>(std::move(connection), "murmel-orb"),
                    visibleFrame) {}
    CornerOrb(const CornerOrb&) = delete;
    CornerOrb& operator=(const CornerOrb&) = delete;

    QtRunLoop loop;
    SystemClock clock;
    WaylandOverlaySurface& surface;
    QtOverlayPanel panel;
    QtOrbCanvas* canvas;  // owned by the panel
    const Rect frame;
    const QRect onScreen;  // output coordinates
    OrbView view;

private:
    CornerOrb(std::unique_ptr<WaylandOverlaySurface> owned, const Rect& visibleFrame)
        : surface(*owned),
          panel(nullptr, std::move(owned)),
          canvas(new QtOrbCanvas),
          frame(orbFrame(Corner::bottomRight, OrbSize::medium, visibleFrame)),
          onScreen(qtRectFromDesktop(frame)),
          view(loop, clock, *canvas) {
        canvas->setPresenter(panel.surface());
        panel.setContent(canvas);
        panel.setFrame(frame);
        view.voiceLevel = [] { return 0.6f; };
    }
};

// A connection to the compositor and, beside it, a receiving window in front
// that says when it loses the focus or gets a click.
class OverlayFixture : public testing::Test {
protected:
    void SetUp() override {
        using namespace std::chrono_literals;
        connection = WaylandConnection::open(&whyNot);
        ASSERT_TRUE(connection) << whyNot;
        connection->startReading();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "wayland");
        receiver = std::make_unique<Child>(
            MURMEL_RECEIVER_BINARY,
            QStringList{QString::fromStdString((home.path() / "text").string())}, environment);
        ASSERT_TRUE(receiver->waitForOutput("ready", 20s)) << receiver->output().toStdString();
        const auto screen = screens.menuBarScreen();
        ASSERT_TRUE(screen);
        visibleFrame = screen->visibleFrame;
    }

    // Waits until the compositor has taken in all that was sent to it.
    bool compositorCaughtUp() {
        using namespace std::chrono_literals;
        bool synced = false;
        connection->sync([&synced] { synced = true; });
        return waitUntil([&] { return synced; }, 5s);
    }

    // Waits until `surface` has handed a frame more than `sent` to the
    // compositor and the compositor has taken it in.
    bool waitForFrame(const WaylandOverlaySurface& surface, std::uint64_t sent) {
        using namespace std::chrono_literals;
        return waitUntil([&] { return surface.framesSent() > sent; }, 5s) && compositorCaughtUp();
    }

    std::string whyNot;
    std::shared_ptr<WaylandConnection> connection;
    TempDir home;
    std::unique_ptr<Child> receiver;
    QtScreens screens;
    Rect visibleFrame;
};

}  // namespace murmel::desktop
