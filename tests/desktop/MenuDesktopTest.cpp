// The status menu on a real X server: the QMenu built from the menu model,
// chosen with the mouse and the keyboard through XTest, the windows behind its
// commands, and the autostart entry. Xvfb runs no tray, so the menu is opened
// directly where the tray would open it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BuildInfo.h"
#include "desktop/support/DesktopHarness.h"
#include "menubar/MenuBarController.h"
#include "platform/fake/MemoryPreferencesStore.h"
#include "platform/qt/QtAlerts.h"
#include "platform/qt/QtAppDialogs.h"
#include "platform/qt/QtStatusItem.h"
#include "platform/qt/TrayIcon.h"
#include "platform/sphinx/SphinxSpeechRecognition.h"
#include "platform/xdg/XdgFolders.h"
#include "platform/xdg/XdgLoginItems.h"
#include "support/LogCapture.h"

// Xlib after Qt: its macros break Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace murmel {
namespace {

using namespace std::chrono_literals;
using desktop::pump;
using desktop::waitUntil;
using testing::ElementsAre;
using testing::HasSubstr;

// A key number of the X server, as XTest expects it, not a character.
constexpr unsigned int kKeycodeH = 43;

// The pointer through XTest, on a connection of its own.
class XTestPointer {
public:
    // Opens the display named by DISPLAY separately from Qt's connection, so the events reach the
    // application through the server like those of a real mouse.
    XTestPointer() : display_(XOpenDisplay(nullptr)) {}
    ~XTestPointer() { XCloseDisplay(display_); }
    // Coordinates are global; screen -1 means the one the pointer is on.
    void moveTo(QPoint point) {
        XTestFakeMotionEvent(display_, -1, point.x(), point.y(), CurrentTime);
        // Xlib buffers requests, and nothing else flushes this connection. The pump after it gives
        // Qt time to receive the event before the next step.
        XFlush(display_);
        pump(30ms);
    }
    // Button 1 is the left one. Press and release are separate calls so that a test can drag in
    // between.
    void button(bool down) {
        XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
        XFlush(display_);
        pump(30ms);
    }
    // XTest buttons act wherever the pointer is, so the move has to come first.
    void click(QPoint point) {
        moveTo(point);
        button(true);
        button(false);
    }

private:
    Display* display_;
};

// Qt doubles an ampersand that is to be shown literally, so "A && B" in the action reads "A & B"
// here. Separators get a fixed mark so that their places can be compared too.
std::string text(const QAction* action) {
    return action->isSeparator() ? "---" : action->text().replace("&&", "&").toStdString();
}

std::vector<std::string> titles(const QMenu& menu) {
    std::vector<std::string> result;
    for (const QAction* action : menu.actions()) {
        result.push_back(text(action));
    }
    return result;
}

// The entry reached through these titles, or null.
QAction* find(QMenu& menu, const std::vector<std::string>& path) {
    // Goes down one menu per title: for {"Size", "Large"} it finds Size among the top entries,
    // then Large in the submenu of Size. The first match wins, and an empty path gives null.
    QMenu* level = &menu;
    QAction* found = nullptr;
    for (const std::string& title : path) {
        found = nullptr;
        // level is null after an entry without a submenu; a further title then has nothing to
        // search and the result is null.
        for (QAction* action : level != nullptr ? level->actions() : QList<QAction*>{}) {
            if (!action->isSeparator() && text(action) == title) {
                found = action;
                break;
            }
        }
        if (found == nullptr) {
            return nullptr;
        }
        level = found->menu<QMenu*>();
    }
    return found;
}

// Every entry by the ids of the path to it.
void collect(const QMenu& menu, const std::string& prefix, std::map<std::string, QAction*>& out) {
    // Walks depth first and joins object names with slashes: an entry b in the submenu of a gets
    // the id "a/b". Separators are included.
    for (QAction* action : menu.actions()) {
        std::string id = prefix + action->objectName().toStdString();
        // Entries with the same id would overwrite each other, so comparing map sizes relies on
        // distinct object names within each menu.
        out[id] = action;
        if (auto* submenu = action->menu<QMenu*>()) {
            collect(*submenu, id + "/", out);
        }
    }
}

// The geometry is relative to the menu and is moved to screen coordinates, so the menu must
// already be open where it will be clicked.
QPoint centreOf(QMenu& menu, QAction* action) {
    return menu.mapToGlobal(menu.actionGeometry(action).center());
}

// Runs the real controller with the Qt status item, dialogs and alerts, on settings kept in memory
// and a temporary home. Tests act on the menu or on the settings and read the outcome from the
// settings, the windows or the counters below.
class MenuDesktopTest : public testing::Test {
protected:
    MenuDesktopTest() {
        // The permission is handed over as a function, so a test can flip trusted_ and have the
        // next refresh see it.
        menu_ = std::make_unique<MenuBarController>(
            settings_, MenuBarPlatform{statusItem_, login_, dialogs_, alerts_, speech_,
                                       [this] { return trusted_; }});
        // Each callback leaves a trace in the fixture: counters show how often the controller
        // reported a change, and orbVisible_ plays the part of the orb window.
        menu_->onLayoutChange = [this] { ++layoutChanges_; };
        menu_->onAppearanceChange = [this] { ++appearanceChanges_; };
        menu_->onToggleOrb = [this] { orbVisible_ = !orbVisible_; };
        menu_->isOrbVisible = [this] { return orbVisible_; };
    }
    // A menu left open by a failed test would hold the pointer and keyboard in the next one.
    // Submenus are popups of their own, so the topmost is closed repeatedly; the limit of 8
    // prevents an endless loop if one refuses to close.
    ~MenuDesktopTest() override {
        for (int i = 0; i < 8 && QApplication::activePopupWidget() != nullptr; ++i) {
            QApplication::activePopupWidget()->close();
        }
        pump(50ms);
    }

    QMenu& qmenu() { return statusItem_.menu(); }
    // Opens the menu where a tray would, and waits until it is on screen.
    bool open() {
        // popup() returns at once, unlike exec(), so the test stays in control while the menu is
        // open.
        qmenu().popup(QPoint(300, 200));
        // The order matters: a window handle is certain only once the menu is visible. Exposed
        // means that the window is really on screen and can be clicked.
        return waitUntil([&] { return qmenu().isVisible() && qmenu().windowHandle()->isExposed(); },
                         3s);
    }

    // Declared before the members whose paths are built from it, and so destroyed after them.
    desktop::TempDir home_;
    MemoryPreferencesStore store_;
    Settings settings_{store_, LocaleEnvironment{"", "", "", "en_US.UTF-8"}};
    SphinxSpeechRecognition speech_{
        XdgFolders::resolve("", "", (home_.path() / "data").string(), "")};
    QtStatusItem statusItem_;
    QtAppDialogs dialogs_;
    QtAlerts alerts_;
    // The autostart entry lands below the temporary home, not in the configuration of whoever runs
    // the test.
    XdgLoginItems login_{XdgLoginItems::defaultEntryPath((home_.path() / "config").string(), ""),
                         "/usr/bin/murmel"};
    bool trusted_ = true;
    bool orbVisible_ = true;
    int layoutChanges_ = 0;
    int appearanceChanges_ = 0;
    // Declared last and therefore destroyed first, while the settings, status item, dialogs and
    // alerts given to the controller still exist.
    std::unique_ptr<MenuBarController> menu_;
};

TEST_F(MenuDesktopTest, MenuShowsTheModelsTitlesMarksSubmenusAndKeys) {
    // Compares the complete list in order, separators included, so an added, missing or moved
    // entry fails.
    EXPECT_THAT(
        titles(qmenu()),
        ElementsAre("Tap Right Super to dictate \u00B7 hold to push-to-talk", "---", "Shortcut",
                    "Language", "Microphone", "Size", "Position", "Motion", "Color", "---",
                    "Automatic Punctuation", "Play Sounds", "Launch at Login",
                    "Check for Updates Automatically", "---", "Hide Murmel",
                    "Check for Updates\u2026", "About Murmel", "Quit Murmel"));
    // The first entry is a hint and cannot be chosen.
    EXPECT_FALSE(qmenu().actions().front()->isEnabled());

    QAction* shortcut = find(qmenu(), {"Shortcut"});
    ASSERT_NE(shortcut->menu<QMenu*>(), nullptr);
    EXPECT_THAT(titles(*shortcut->menu<QMenu*>()),
                ElementsAre("Right Super", "Right Alt", "Right Ctrl", "Right Shift", "Fn", "---",
                            "Record Shortcut\u2026"));
    EXPECT_THAT(titles(*find(qmenu(), {"Language"})->menu<QMenu*>()), ElementsAre("English (US)"));

    // What one entry should look like with default settings. Fields left out of an initialiser
    // keep their default, so a plain check mark needs no fourth value.
    struct Mark {
        std::vector<std::string> path;
        bool checkable;
        bool checked;
        bool exclusive = false;  // a radio item
    };
    const std::vector<Mark> marks{
        {{"Shortcut", "Right Super"}, true, true, true},
        {{"Shortcut", "Fn"}, true, false, true},
        {{"Shortcut", "Record Shortcut\u2026"}, false, false},
        {{"Language", "English (US)"}, true, true, true},
        {{"Size", "Medium"}, true, true, true},
        {{"Position", "Bottom Right"}, true, true, true},
        {{"Motion", "Lively"}, true, false, true},
        {{"Color", "Pink"}, true, true, true},
        {{"Color", "Custom\u2026"}, true, false, true},
        {{"Automatic Punctuation"}, true, true, false},
        {{"Play Sounds"}, true, false},
        {{"Launch at Login"}, true, false},
        {{"Check for Updates Automatically"}, true, true},
        {{"Hide Murmel"}, false, false},
        {{"About Murmel"}, false, false},
    };
    // A missing entry ends the test here, before the null pointer is used.
    for (const Mark& mark : marks) {
        QAction* action = find(qmenu(), mark.path);
        ASSERT_NE(action, nullptr) << mark.path.back();
        EXPECT_EQ(action->isCheckable(), mark.checkable) << mark.path.back();
        EXPECT_EQ(action->isChecked(), mark.checked) << mark.path.back();
        // Belonging to an action group is what makes Qt treat checkable entries as alternatives.
        EXPECT_EQ(action->actionGroup() != nullptr, mark.exclusive) << mark.path.back();
    }

    // Submenus are searched as well, so a key equivalent hidden deeper in the menu would be
    // noticed. The map is ordered by id, not by place in the menu, hence the unordered comparison.
    std::map<std::string, QAction*> all;
    collect(qmenu(), "", all);
    std::vector<std::string> keys;
    for (const auto& [id, action] : all) {
        if (!action->shortcut().isEmpty()) {
            keys.push_back(text(action) + " " + action->shortcut().toString().toStdString());
        }
    }
    EXPECT_THAT(keys, testing::UnorderedElementsAre("Hide Murmel Ctrl+H", "Quit Murmel Ctrl+Q"));
    for (QAction* color : find(qmenu(), {"Color"})->menu<QMenu*>()->actions()) {
        // Both sides are equal only if a separator has no icon and a colour has one.
        EXPECT_EQ(color->isSeparator(), color->icon().isNull()) << text(color);
    }
}

TEST_F(MenuDesktopTest, EntriesKeepTheirIdentityAcrossRebuilds) {
    // Keeps the action pointers themselves, so the comparisons below show whether the same objects
    // live on, not merely equal titles.
    std::map<std::string, QAction*> before;
    collect(qmenu(), "", before);

    // These setters and the trust flag are changed with no refresh in between; opening the menu
    // has to bring all of them in at once.
    settings_.setTrigger(Trigger(49, 0x40000 | 0x80000, false, "Ctrl+Alt+Space"));
    settings_.setPlaysSounds(true);
    settings_.setColor(OrbColor::custom);
    trusted_ = false;
    ASSERT_TRUE(open());  // the menu asks for a fresh model before it shows

    std::map<std::string, QAction*> after;
    collect(qmenu(), "", after);
    for (const auto& [id, action] : before) {
        EXPECT_EQ(after.at(id), action) << id;
    }
    EXPECT_EQ(after.size(), before.size() + 2);  // the warning and the stored combo
    // The warning takes the place right below the hint.
    EXPECT_EQ(text(qmenu().actions()[1]), "\u26A0\uFE0E Allow Accessibility to type text\u2026");
    EXPECT_TRUE(find(qmenu(), {"Play Sounds"})->isChecked());
    EXPECT_TRUE(find(qmenu(), {"Shortcut", "Ctrl+Alt+Space"})->isChecked());
    EXPECT_FALSE(find(qmenu(), {"Shortcut", "Right Super"})->isChecked());
    EXPECT_EQ(text(qmenu().actions().front()),
              "Tap Ctrl+Alt+Space to dictate \u00B7 hold to push-to-talk");
    qmenu().close();

    // A QPointer becomes null when its object is deleted, so it can show that the entry is gone
    // without touching freed memory.
    QPointer<QAction> combo = find(qmenu(), {"Shortcut", "Ctrl+Alt+Space"});
    settings_.setTrigger(Trigger::rightCommand());
    trusted_ = true;
    menu_->refresh();
    // Objects given to deleteLater() go only when their deferred delete event is handled. Sending
    // those events now makes the check below independent of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(combo.isNull());
    std::map<std::string, QAction*> reverted;
    collect(qmenu(), "", reverted);
    // Equality covers ids and pointers: back at the old settings, every entry is the same object
    // as at the start.
    EXPECT_EQ(reverted, before);
}

TEST_F(MenuDesktopTest, ClickingEntriesRunsTheirHandlers) {
    XTestPointer pointer;
    ASSERT_TRUE(open());
    QAction* sounds = find(qmenu(), {"Play Sounds"});
    pointer.click(centreOf(qmenu(), sounds));
    // The handler runs as the click is processed, so the stored setting is awaited before the menu
    // is examined.
    ASSERT_TRUE(waitUntil([&] { return settings_.playsSounds(); }, 3s));
    EXPECT_TRUE(waitUntil([&] { return !qmenu().isVisible(); }, 3s));
    EXPECT_TRUE(sounds->isChecked());

    // Into a submenu: hover its holder, then click an entry of it.
    ASSERT_TRUE(open());
    QAction* size = find(qmenu(), {"Size"});
    QMenu* sizes = size->menu<QMenu*>();
    pointer.moveTo(centreOf(qmenu(), size));
    ASSERT_TRUE(waitUntil([&] { return sizes->isVisible(); }, 3s));
    // Gives the newly shown submenu time to settle before the pointer moves into it.
    pump(100ms);
    QAction* large = find(qmenu(), {"Size", "Large"});
    QPoint first = centreOf(*sizes, sizes->actions().front());
    // Goes sideways into the submenu at the height of Size first, then vertically to Large. A
    // direct diagonal could cross other entries of the parent menu and close the submenu.
    pointer.moveTo(QPoint(first.x(), centreOf(qmenu(), size).y()));
    pointer.click(centreOf(*sizes, large));
    ASSERT_TRUE(waitUntil([&] { return settings_.size() == OrbSize::large; }, 3s));
    EXPECT_EQ(layoutChanges_, 1);
    EXPECT_TRUE(large->isChecked());
    // Sizes are alternatives, so ticking Large has to clear Medium.
    EXPECT_FALSE(find(qmenu(), {"Size", "Medium"})->isChecked());
}

TEST_F(MenuDesktopTest, KeyEquivalentWorksWhileTheMenuIsOpen) {
    desktop::XTestKeys keys;
    // Looked up before the key is pressed, because its title changes with the orb's visibility.
    QAction* orb = find(qmenu(), {"Hide Murmel"});
    ASSERT_TRUE(open());
    // Ctrl is held around the tap, so the menu sees Ctrl+H, the key equivalent of this entry.
    keys.press(desktop::keycode::leftCtrl);
    keys.tap(kKeycodeH);
    keys.release(desktop::keycode::leftCtrl);
    ASSERT_TRUE(waitUntil([&] { return !orbVisible_; }, 3s));
    EXPECT_TRUE(waitUntil([&] { return !qmenu().isVisible(); }, 3s));
    EXPECT_EQ(find(qmenu(), {"Show Murmel"}), orb);  // same entry, new title

    // Closed, the menu takes no keys.
    keys.press(desktop::keycode::leftCtrl);
    keys.tap(kKeycodeH);
    keys.release(desktop::keycode::leftCtrl);
    // Nothing is expected to happen, so there is no condition to wait for. A second toggle within
    // this time would turn orbVisible_ back to true.
    pump(200ms);
    EXPECT_FALSE(orbVisible_);
}

TEST_F(MenuDesktopTest, QuitEndsTheEventLoop) {
    QAction* quit = find(qmenu(), {"Quit Murmel"});
    // Fires only once exec() is running, since quitting has no effect on a loop that has not
    // begun.
    QTimer::singleShot(0, quit, [quit] { quit->trigger(); });
    // Ends a loop that Quit failed to end; its exit code 7 then fails the comparison with 0
    // instead of leaving the test hanging.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(MenuDesktopTest, ColorPanelReportsEveryColorWhileDragging) {
    const Color stored = *Color::fromHex("#336699");
    // Set before the panel opens, so the panel has a stored colour to start from.
    settings_.setCustomColor(stored);
    find(qmenu(), {"Color", "Custom\u2026"})->trigger();
    QColorDialog* panel = dialogs_.colorPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return panel->isVisible() && panel->windowHandle()->isExposed(); }, 3s));
    EXPECT_FALSE(panel->isModal());
    EXPECT_FALSE(panel->testOption(QColorDialog::ShowAlphaChannel));
    // QColor names its colours in lower case while the stored hex form is upper case, hence
    // toUpper() here and below.
    EXPECT_EQ(panel->currentColor().name(QColor::HexRgb).toUpper().toStdString(), "#336699");
    EXPECT_EQ(settings_.color(), OrbColor::custom);
    // Choosing Custom counts as one change of appearance; the colour shown at opening adds none.
    EXPECT_EQ(appearanceChanges_, 1);
    EXPECT_TRUE(find(qmenu(), {"Color", "Custom\u2026"})->isChecked());

    // Drag across the hue and saturation field.
    QWidget* field = nullptr;
    // Qt offers no public access to the field, so it is found by its internal class name. Only the
    // ending is compared, which allows for a namespace in front.
    for (QWidget* child : panel->findChildren<QWidget*>()) {
        if (QString(child->metaObject()->className()).endsWith("QColorPicker")) {
            field = child;
        }
    }
    ASSERT_NE(field, nullptr);
    XTestPointer pointer;
    // Inset by 4 pixels so that every drag point lies inside the field.
    QRect area = field->rect().adjusted(4, 4, -4, -4);
    pointer.moveTo(field->mapToGlobal(area.topLeft()));
    pointer.button(true);
    std::vector<std::string> seen;
    for (int step = 1; step <= 5; ++step) {
        // Walks the diagonal in fifths: in an area 100 wide and 50 high the steps lie at (20, 10),
        // (40, 20) up to (100, 50) from its top left corner.
        pointer.moveTo(field->mapToGlobal(
            QPoint(area.left() + area.width() * step / 5, area.top() + area.height() * step / 5)));
        // Read after each move while the button is still down, so it shows the colour stored
        // during the drag and not the one at release.
        seen.push_back(settings_.customColor().hexString());
    }
    pointer.button(false);
    // One change from opening the panel plus at least one per step. More is allowed, since the
    // press reports a colour too.
    EXPECT_GE(appearanceChanges_, 1 + 5);
    // unique() drops only neighbouring duplicates, so the list has to be sorted first. At least
    // four of the five colours must differ.
    std::sort(seen.begin(), seen.end());
    EXPECT_GE(std::unique(seen.begin(), seen.end()) - seen.begin(), 4) << "colours while dragging";
    std::string last = settings_.customColor().hexString();
    EXPECT_EQ(panel->currentColor().name(QColor::HexRgb).toUpper().toStdString(), last);
    EXPECT_EQ(settings_.color(), OrbColor::custom);
    // The menu already shows the new colour's swatch, ticked as the current one.
    EXPECT_EQ(find(qmenu(), {"Color", "Custom\u2026"})->property("murmelSwatch").toString(),
              QString::fromStdString(last) + "+");

    // Opened again: the stored colour, and showing it is no change.
    int changes = appearanceChanges_;
    panel->close();
    find(qmenu(), {"Color", "Custom\u2026"})->trigger();
    // Reopening counts once for choosing Custom, as it did the first time; a second count would
    // mean that filling in the colour was taken for a choice of the user.
    EXPECT_EQ(appearanceChanges_, changes + 1);
    EXPECT_EQ(dialogs_.colorPanel(), panel);
    EXPECT_EQ(panel->currentColor().name(QColor::HexRgb).toUpper().toStdString(), last);
}

TEST_F(MenuDesktopTest, AboutAndAccessibilityHelpBlockNothing) {
    find(qmenu(), {"About Murmel"})->trigger();
    QDialog* about = dialogs_.aboutWindow();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(waitUntil([&] { return about->isVisible(); }, 3s));
    EXPECT_FALSE(about->isModal());
    // Finds labels by object name, which therefore must stay as they are in the window.
    auto label = [about](const char* name) { return about->findChild<QLabel*>(name); };
    EXPECT_EQ(label("aboutName")->text(), "Murmel");
    EXPECT_EQ(label("aboutVersion")->text(), QString("Version ") + build::version);
    EXPECT_EQ(label("aboutCredits")->text(), "A tiny dictation app with a floating wireframe orb.");
    EXPECT_LT(label("aboutCredits")->font().pointSizeF(),
              label("aboutVersion")->font().pointSizeF());
    EXPECT_FALSE(label("aboutIcon")->pixmap().isNull());

    trusted_ = false;
    // The menu is not opened in this test, so the refresh is what makes the warning entry appear.
    menu_->refresh();
    find(qmenu(), {"\u26A0\uFE0E Allow Accessibility to type text\u2026"})->trigger();
    QMessageBox* help = dialogs_.keystrokePermissionHelp();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(waitUntil([&] { return help->isVisible(); }, 3s));
    EXPECT_FALSE(help->isModal());
    EXPECT_THAT(help->informativeText().toStdString(), HasSubstr("XTEST"));
    EXPECT_THAT(help->informativeText().toStdString(), HasSubstr("Wayland"));
    // Checked with both windows up: neither may block input to the rest of the application.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Chosen again: the same windows come back.
    find(qmenu(), {"About Murmel"})->trigger();
    EXPECT_EQ(dialogs_.aboutWindow(), about);
    about->close();
    help->close();
}

TEST_F(MenuDesktopTest, LaunchAtLoginWritesTheAutostartEntryAndAlertsOnFailure) {
    const auto entry = login_.entryPath();
    // The entry is a switch: the first choice writes the file, the next one removes it.
    find(qmenu(), {"Launch at Login"})->trigger();
    EXPECT_TRUE(std::filesystem::is_regular_file(entry));
    EXPECT_TRUE(find(qmenu(), {"Launch at Login"})->isChecked());
    find(qmenu(), {"Launch at Login"})->trigger();
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(find(qmenu(), {"Launch at Login"})->isChecked());
    EXPECT_TRUE(alerts_.openAlerts().empty());

    // Makes the entry's own path a directory with something in it. A file cannot be renamed over
    // that, so writing the entry fails.
    std::filesystem::create_directories(entry / "in the way");
    // Starts after the successful changes, so only messages of the failing attempt are counted.
    test::LogCapture log;
    find(qmenu(), {"Launch at Login"})->trigger();
    ASSERT_EQ(alerts_.openAlerts().size(), 1u);
    QMessageBox* alert = alerts_.openAlerts().front();
    EXPECT_TRUE(waitUntil([&] { return alert->isVisible(); }, 3s));
    EXPECT_EQ(alert->text(), "Couldn't change Launch at Login");
    EXPECT_THAT(alert->informativeText().toStdString(), HasSubstr(entry.string()));
    EXPECT_NE(alert->windowModality(), Qt::ApplicationModal);
    auto messages = log.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0], testing::StartsWith("launch at login: renaming "));
    // The mark follows what is really on disk: after the failure it stays off although the entry
    // was chosen.
    EXPECT_FALSE(find(qmenu(), {"Launch at Login"})->isChecked());
    alert->close();
}

// How much of the icon is dark over white and light over black: both must
// show for the icon to read on light and dark panels.
struct Contrast {
    // Counted in pixels, over the whole icon.
    int darkOnWhite = 0;
    int lightOnBlack = 0;
};

// Transparent parts take the background's colour, as they would on a panel. The temporary painter
// ends with its statement, so the canvas is finished before it is returned.
QImage over(const QImage& icon, QColor background) {
    QImage canvas(icon.size(), QImage::Format_RGB32);
    canvas.fill(background);
    QPainter(&canvas).drawImage(0, 0, icon);
    return canvas;
}

Contrast contrastOf(const QImage& icon) {
    Contrast contrast;
    QImage onWhite = over(icon, Qt::white);
    QImage onBlack = over(icon, Qt::black);
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            // Fully transparent pixels count for neither: over white they have grey value 255, not
            // below 110, and over black 0, not above 180.
            contrast.darkOnWhite += qGray(onWhite.pixel(x, y)) < 110 ? 1 : 0;
            contrast.lightOnBlack += qGray(onBlack.pixel(x, y)) > 180 ? 1 : 0;
        }
    }
    return contrast;
}

// Pixels that differ clearly between two forms on a mid-grey panel.
int differentPixels(const QImage& first, const QImage& second) {
    QImage a = over(first, QColor(128, 128, 128));
    QImage b = over(second, QColor(128, 128, 128));
    int different = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // Only a difference above 60 of 255 counts, so 128 against 188 does not but 128
            // against 189 does. This leaves out faint differences from smoothed edges.
            different += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 60 ? 1 : 0;
        }
    }
    return different;
}

TEST_F(MenuDesktopTest, TrayIconReadsOnLightAndDarkPanelsInEachOfItsForms) {
    using TrayIcon::State;
    for (int size : {16, 22, 32}) {
        QImage idle = TrayIcon::render(size, State::idle);
        QImage listening = TrayIcon::render(size, State::listening);
        QImage warning = TrayIcon::render(size, State::warning);
        // The limits grow with the icon. At 16 pixels the area is 256, so more than 16 pixels must
        // be dark over white and more than 32 light over black.
        int area = size * size;
        for (const QImage& form : {idle, listening, warning}) {
            Contrast contrast = contrastOf(form);
            EXPECT_GT(contrast.darkOnWhite, area / 16) << size;
            EXPECT_GT(contrast.lightOnBlack, area / 8) << size;
            // No tile: the corners stay transparent.
            for (QPoint corner : {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1)}) {
                EXPECT_EQ(qAlpha(form.pixel(corner)), 0) << size;
            }
        }
        // The forms tell apart at a glance.
        EXPECT_GT(differentPixels(idle, listening), area / 6) << size;
        EXPECT_GT(differentPixels(idle, warning), area / 10) << size;
        EXPECT_GT(differentPixels(listening, warning), area / 6) << size;
    }

    // Copies of a QIcon share a cache key, so equal keys below mean that the very same icon is
    // back, not one that was drawn again.
    QIcon before = statusItem_.trayIcon().icon();
    EXPECT_FALSE(before.isNull());
    menu_->setListening(true);
    EXPECT_TRUE(statusItem_.isListening());
    EXPECT_NE(statusItem_.trayIcon().icon().cacheKey(), before.cacheKey());
    menu_->setListening(false);
    EXPECT_EQ(statusItem_.trayIcon().icon().cacheKey(), before.cacheKey());

    // A warning changes the icon and says itself in the tool tip; listening
    // shows over it.
    menu_->setWarning("Murmel found no microphone.");
    // Keeps the warning icon in order to show that it returns once listening ends.
    QIcon warned = statusItem_.trayIcon().icon();
    EXPECT_NE(warned.cacheKey(), before.cacheKey());
    EXPECT_EQ(statusItem_.trayIcon().toolTip(), "Murmel: Murmel found no microphone.");
    menu_->setListening(true);
    EXPECT_NE(statusItem_.trayIcon().icon().cacheKey(), warned.cacheKey());
    menu_->setListening(false);
    EXPECT_EQ(statusItem_.trayIcon().icon().cacheKey(), warned.cacheKey());
    // An empty text takes the warning away, and with it the icon and the longer tool tip.
    menu_->setWarning("");
    EXPECT_EQ(statusItem_.trayIcon().icon().cacheKey(), before.cacheKey());
    EXPECT_EQ(statusItem_.trayIcon().toolTip(), "Murmel");
}

// Qt's message handler is a plain function pointer, so the lambda below cannot capture anything
// and needs a variable at namespace scope.
std::vector<std::string> qtMessages;

// Made without the fixture, so that no other status item can add messages of its own.
TEST(MenuTrayTest, StatusItemWithoutATrayIsMadeQuietly) {
    EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // Xvfb runs no tray
    qtMessages.clear();
    // The previous handler is kept and put back at the end, so later output of Qt is handled as
    // before.
    auto previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            qtMessages.push_back(message.toStdString());
        });
    {
        // The inner scope destroys the item while messages are still being collected, so
        // complaints during its destruction count too.
        QtStatusItem item;
        item.setMenu({MenuItem::action("about", "About Murmel", [] {})});
        item.setListening(true);
        pump(200ms);
        EXPECT_EQ(item.menu().actions().size(), 1);
    }
    // Events left over from the destroyed item are handled before the old handler returns.
    pump(50ms);
    qInstallMessageHandler(previous);
    EXPECT_THAT(qtMessages, ElementsAre());
}

}  // namespace
}  // namespace murmel

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Tests close windows and menus all the time. With Qt's default, closing the last one could
    // end an event loop with 0, just as the Quit entry is expected to.
    QApplication::setQuitOnLastWindowClosed(false);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
