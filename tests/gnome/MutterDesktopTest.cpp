// Murmel's GNOME backend under a real GNOME compositor (headless mutter with
// XWayland, scripts/with-compositor mutter): the orb is an X window through
// XWayland above an ordinary Wayland window, which keeps the keyboard focus
// and gets the clicks made on the orb; the pointer and keys come through
// mutter's own remote desktop service, so they take the compositor's road.
// End to end, the shortcut comes through the real portal front end and our
// test back end, which hands Murmel's keys (typed keysyms, paste key codes)
// to mutter as GNOME's back end does, into the receiving window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/OrbPlacement.h"
#include "desktop/mutter/MutterRemoteDesktop.h"
#include "desktop/support/DesktopHarness.h"
#include "desktop/support/PortalStack.h"

// Xlib after Qt: its macros break Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace murmel::desktop {
namespace {

using namespace std::chrono_literals;
using test::MutterRemoteDesktop;

// The virtual monitor of scripts/with-compositor mutter; no panels.
constexpr double kScreenWidth = 1440;
constexpr double kScreenHeight = 900;
constexpr const char* kOrbSettings = R"({"corner":"bottomRight","size":"medium"})";
constexpr double kMaxWordErrorRate = 0.8;

bool inMutter() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        "org.gnome.Mutter.RemoteDesktop");
}

// The XWayland display, seen by the test as any X client sees it.
class XDisplay {
public:
    XDisplay() : display_(XOpenDisplay(nullptr)) {}
    ~XDisplay() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    bool isOpen() const { return display_ != nullptr; }

    // A viewable window of process `pid` (its _NET_WM_PID) of the given size,
    // with its frame in root coordinates.
    struct Found {
        ::Window id = 0;
        QRect frame;
    };
    std::optional<Found> viewableWindowOf(qint64 pid, int side) {
        return search(DefaultRootWindow(display_), pid, side);
    }

    ::Window focus() const {
        ::Window focused = 0;
        int revert = 0;
        XGetInputFocus(display_, &focused, &revert);
        return focused;
    }

private:
    std::optional<qint64> pidOf(::Window window) const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const Atom property = XInternAtom(display_, "_NET_WM_PID", False);
        std::optional<qint64> pid;
        if (XGetWindowProperty(display_, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr && count == 1 && format == 32) {
            pid = static_cast<qint64>(*reinterpret_cast<unsigned long*>(data));
        }
        if (data != nullptr) {
            XFree(data);
        }
        return pid;
    }

    std::optional<Found> search(::Window window, qint64 pid, int side) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window, &attributes) &&
            attributes.map_state == IsViewable && attributes.width == side &&
            attributes.height == side && pidOf(window) == pid) {
            int x = 0;
            int y = 0;
            ::Window child = 0;
            XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y,
                                  &child);
            return Found{window, QRect(x, y, side, side)};
        }
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        std::optional<Found> found;
        if (XQueryTree(display_, window, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i) {
                found = search(children[i], pid, side);
            }
            if (children != nullptr) {
                XFree(children);
            }
        }
        return found;
    }

    Display* display_;
};

// The orb's frame as the placement rule gives it, in X coordinates (origin
// top left).
QRect expectedOrbFrame() {
    const Rect frame =
        orbFrame(Corner::bottomRight, OrbSize::medium, Rect(0, 0, kScreenWidth, kScreenHeight));
    return QRect(static_cast<int>(frame.origin.x),
                 static_cast<int>(kScreenHeight - frame.origin.y - frame.size.height),
                 static_cast<int>(frame.size.width), static_cast<int>(frame.size.height));
}

// Colours in the window's own picture (what XWayland holds of it).
std::size_t coloursOfWindow(::Window window, const TempDir& folder) {
    const QString path = QString::fromStdString((folder.path() / "orb.png").string());
    QProcess grab;
    grab.start("import", {"-window", QString::number(window), path});
    if (!grab.waitForFinished(10000) || grab.exitCode() != 0) {
        return 0;
    }
    const QImage image = QImage(path).convertToFormat(QImage::Format_RGB32);
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            colours.insert(image.pixel(x, y));
        }
    }
    return colours.size();
}

// The receiving window as GNOME applications are: a Wayland window of
// mutter's own (not through XWayland), filling the screen under the orb.
const QStringList kWaylandReceiver = {"-platform", "wayland", "--maximized"};

class MutterDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inMutter()) {
            GTEST_SKIP() << "not inside headless mutter (scripts/with-desktop "
                            "scripts/with-compositor mutter ctest -L gnome)";
        }
    }
};

// Murmel with its orb shown, above the receiving window; the orb's X window
// once it is mapped in its corner.
class MutterOrbTest : public MutterDesktopTest {
protected:
    void SetUp() override {
        MutterDesktopTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(input.start(/*withPointer=*/true)) << input.error().toStdString();
        murmel = std::make_unique<MurmelUnderTest>(kOrbSettings, kWaylandReceiver,
                                                   backendNamed("gnome"));
        ASSERT_TRUE(x.isOpen());
        ASSERT_TRUE(waitUntil(
            [&] {
                orb = x.viewableWindowOf(murmel->murmel().pid(), expected.width());
                return orb.has_value();
            },
            10s))
            << murmel->logText();
    }

    // Types `text` (lower-case letters) on mutter's keyboard.
    void type(const std::string& text) {
        for (const char letter : text) {
            ASSERT_TRUE(input.keysym(static_cast<std::uint32_t>(letter), true))
                << input.error().toStdString();
            ASSERT_TRUE(input.keysym(static_cast<std::uint32_t>(letter), false))
                << input.error().toStdString();
        }
    }

    int clicks() { return murmel->receiver().output().count("click "); }

    // A click beside the orb, which reaches the window. Like the first key,
    // the first click of a new remote desktop session can be lost on its way
    // to the window under a slow (sanitized) build: it is given again, a few
    // times at most.
    void clickBesideTheOrb() {
        const QPoint beside = expected.topLeft() - QPoint(60, 60);
        for (int attempt = 0; attempt < 3 && clicks() == 0; ++attempt) {
            ASSERT_TRUE(input.click(beside.x(), beside.y())) << input.error().toStdString();
            waitUntil([&] { return clicks() > 0; }, 3s);
        }
        ASSERT_GE(clicks(), 1) << murmel->receiver().output().toStdString();
    }

    MutterRemoteDesktop input;
    std::unique_ptr<MurmelUnderTest> murmel;
    XDisplay x;
    const QRect expected = expectedOrbFrame();
    std::optional<XDisplay::Found> orb;
};

TEST_F(MutterOrbTest, OrbSitsInItsCornerAndLeavesTheKeyboardToTheWindowInFront) {
    // Mapped in its corner, by mutter's placement as much as by Murmel's.
    EXPECT_TRUE(waitUntil(
        [&] {
            orb = x.viewableWindowOf(murmel->murmel().pid(), expected.width());
            return orb && orb->frame == expected;
        },
        5s))
        << "orb at " << orb->frame.x() << "," << orb->frame.y() << " " << orb->frame.width() << "x"
        << orb->frame.height();
    EXPECT_NE(x.focus(), orb->id);
    // The orb is drawn (a picture of more than its clear background).
    TempDir folder;
    EXPECT_TRUE(waitUntil([&] { return coloursOfWindow(orb->id, folder) > 8u; }, 10s))
        << "the orb's window shows only its background";

    // A click beside the orb reaches the window; the keyboard stays with it.
    clickBesideTheOrb();
    type("ok");
    EXPECT_TRUE(waitUntil([&] { return murmel->receivedText() == "ok"; }, 10s))
        << "received: " << murmel->receivedText();
    EXPECT_EQ(murmel->receiver().output().indexOf("focus lost"), -1)
        << murmel->receiver().output().toStdString();
}

// Clicks on the orb reach the window below it, which keeps the keyboard.
// mutter forgets an XWayland window's input shape with its next picture unless
// it has seen the shape change since the one before, and the orb shows a new
// picture 60 times a second: Murmel changes the shape all the while, but one
// picture can still reach mutter before the change that came with it, and a
// click that mutter sends on its way just then goes to the orb. Such a click
// is given again, twice at most; without the changes none would arrive. Each
// click comes from beside the orb, as a hand's would, so that mutter looks
// afresh for the surface under the pointer.
TEST_F(MutterOrbTest, ClicksOnTheOrbGoThroughToTheWindowBelow) {
    clickBesideTheOrb();
    const QPoint beside = expected.topLeft() - QPoint(60, 60);
    const QPoint quarter(expected.width() / 4, expected.height() / 4);
    for (const QPoint& onTheOrb :
         {expected.center(), expected.topLeft() + quarter, expected.bottomRight() - quarter}) {
        const int before = clicks();
        for (int attempt = 0; attempt < 3 && clicks() == before; ++attempt) {
            ASSERT_TRUE(input.movePointerTo(beside.x(), beside.y())) << input.error().toStdString();
            ASSERT_TRUE(input.click(onTheOrb.x(), onTheOrb.y())) << input.error().toStdString();
            waitUntil([&] { return clicks() > before; }, 3s);
        }
        EXPECT_EQ(clicks(), before + 1)
            << "click at " << onTheOrb.x() << "," << onTheOrb.y() << "\n"
            << murmel->receiver().output().toStdString();
    }
    type("ok");
    EXPECT_TRUE(waitUntil([&] { return murmel->receivedText() == "ok"; }, 10s))
        << "received: " << murmel->receivedText();
    EXPECT_EQ(murmel->receiver().output().indexOf("focus lost"), -1)
        << murmel->receiver().output().toStdString();
}

// Murmel on `backend` with a consent kept from an earlier run, so that its
// keyboard session starts with it (the first text would otherwise stay on the
// clipboard while the user is asked), once the session runs and the shortcut
// is bound; null (after a failure) if either never happens.
std::unique_ptr<MurmelUnderTest> startWithKeptConsent(PortalStack& portals, const char* backend) {
    auto murmel =
        std::make_unique<MurmelUnderTest>(R"({"remoteDesktopRestoreToken":"from-an-earlier-run"})",
                                          kWaylandReceiver, backendNamed(backend));
    for (const char* line : {"remote keyboard granted", "shortcut bound by the desktop"}) {
        if (!murmel->waitForLog(line, 10s)) {
            ADD_FAILURE() << "never logged: " << line << "\n"
                          << murmel->logText() << portals.journalText();
            return nullptr;
        }
    }
    return murmel;
}

TEST_F(MutterDesktopTest, ShortcutThroughThePortalTypesTheTextIntoTheFocusedWindow) {
    PortalStack portals;
    auto started = startWithKeptConsent(portals, "gnome");
    ASSERT_TRUE(started);
    MurmelUnderTest& murmel = *started;
    auto speech = recording("0880");

    portals.holdWhileSpeaking(murmel, speech);

    // The first text asks for the keyboard (granted by the back end), then
    // each character goes as a keysym through the portal to mutter.
    const std::string typed = portals.waitForTypedText(murmel, 30s);
    ASSERT_FALSE(typed.empty()) << murmel.logText() << portals.journalText();
    EXPECT_TRUE(waitUntil([&] { return murmel.receivedText() == typed; }, 10s))
        << "typed: " << typed << "\nreceived: " << murmel.receivedText();
    EXPECT_LE(wordErrorRate(speech.transcript, murmel.receivedText()), kMaxWordErrorRate)
        << "received: " << murmel.receivedText();
    EXPECT_TRUE(portals.journalStartingWith("mutter refused").empty()) << portals.journalText();
    EXPECT_EQ(murmel.receiver().output().indexOf("focus lost"), -1);
    // The back end hands every key to mutter as it comes; the session's own
    // Ctrl tap, at its start, is what lets the first character through
    // (this seat has no keyboard until a session's first key).
    EXPECT_EQ(portals.journalStartingWith("keycode"),
              (std::vector<std::string>{"keycode 29 down", "keycode 29 up"}));
}

// The paste road on mutter's keyboard: the text on the clipboard (an X one,
// which mutter hands to its Wayland windows), Ctrl+V as key codes through the
// portal, here by the KDE backend, as GNOME's has no clipboard door. The first
// paste of the new session arrives whole.
TEST_F(MutterDesktopTest, FirstPasteOfANewKeyboardSessionReachesTheWindow) {
    PortalStack portals;
    auto started = startWithKeptConsent(portals, "kde");
    ASSERT_TRUE(started);
    MurmelUnderTest& murmel = *started;
    auto speech = recording("0880");

    portals.holdWhileSpeaking(murmel, speech);

    ASSERT_TRUE(murmel.waitForReceivedText(30s)) << murmel.logText() << portals.journalText();
    EXPECT_LE(wordErrorRate(speech.transcript, murmel.receivedText()), kMaxWordErrorRate)
        << "received: " << murmel.receivedText();
    EXPECT_EQ(portals.journalStartingWith("keycode"),
              (std::vector<std::string>{"keycode 29 down", "keycode 29 up", "keycode 29 down",
                                        "keycode 47 down", "keycode 47 up", "keycode 29 up"}));
    EXPECT_TRUE(portals.journalStartingWith("mutter refused").empty()) << portals.journalText();
}

}  // namespace
}  // namespace murmel::desktop

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
