// The paste keystroke under other keyboard layouts, against a real X server:
// the layouts are set with setxkbmap, a separate receiving window takes the
// paste and another process owns the clipboard, as a real application would.
#include "platform/x11/XTestKeySynthesizer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

#include "desktop/support/DesktopHarness.h"

// Xlib after Qt: its macros break Qt's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace murmel {
namespace {

using namespace std::chrono_literals;
using desktop::Child;
using desktop::readFile;
using desktop::TempDir;
using desktop::waitUntil;
using desktop::writeFile;

// X keycodes (evdev) of the keys that type `v` in the layouts below.
constexpr unsigned kQwertyV = 55, kDvorakV = 60, kBepoV = 30, kLeftCtrl = 37;

// Runs a short command to its end; its exit code (-1 when it did not finish).
int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    if (output != nullptr) {
        *output = process.readAllStandardOutput();
    }
    return process.exitCode();
}

// Sets the X server's keyboard layouts with setxkbmap and, when it goes, puts
// back the layouts and the active layout there were before. (The server keeps
// a layout only while some client is connected: this process is.)
class KeyboardLayouts {
public:
    KeyboardLayouts() : display_(XOpenDisplay(nullptr)) {
        QByteArray query;
        if (run("setxkbmap", {"-query"}, &query) == 0) {
            for (const QByteArray& line : query.split('\n')) {
                const auto colon = line.indexOf(':');
                if (colon > 0) {
                    before_[line.left(colon).trimmed().toStdString()] =
                        QString::fromUtf8(line.mid(colon + 1).trimmed());
                }
            }
        }
    }
    ~KeyboardLayouts() {
        QStringList arguments{"-layout",        value("layout"), "-variant",
                              value("variant"), "-option",       ""};
        if (!value("options").isEmpty()) {
            arguments << "-option" << value("options");
        }
        if (!value("model").isEmpty()) {
            arguments << "-model" << value("model");
        }
        run("setxkbmap", arguments);
        activate(0);
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    KeyboardLayouts(const KeyboardLayouts&) = delete;
    KeyboardLayouts& operator=(const KeyboardLayouts&) = delete;

    bool hadLayout() const { return !value("layout").isEmpty(); }

    // `layouts` and `variants` as setxkbmap takes them ("us,fr", "dvorak,bepo").
    bool set(const QString& layouts, const QString& variants) {
        return run("setxkbmap", {"-layout", layouts, "-variant", variants}) == 0 && activate(0);
    }

    // Makes the `group`th layout the active one, as a layout switch key would.
    bool activate(unsigned group) {
        if (display_ == nullptr || !XkbLockGroup(display_, XkbUseCoreKbd, group)) {
            return false;
        }
        XSync(display_, False);
        XkbStateRec state{};
        return XkbGetState(display_, XkbUseCoreKbd, &state) == Success && state.group == group;
    }

private:
    QString value(const std::string& key) const {
        auto found = before_.find(key);
        return found == before_.end() ? QString() : found->second;
    }

    Display* display_;
    std::map<std::string, QString> before_;
};

class XTestKeySynthesizerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(layouts_.hadLayout()) << "setxkbmap -query failed"; }

    KeyboardLayouts layouts_;
};

TEST_F(XTestKeySynthesizerTest, PasteKeyIsTheKeyThatTypesV) {
    struct Case {
        QString layouts;
        QString variants;
        unsigned activeGroup;
        unsigned pasteKeycode;
    };
    const std::vector<Case> cases = {
        {"us", "", 0, kQwertyV},
        {"us", "dvorak", 0, kDvorakV},
        {"fr", "bepo", 0, kBepoV},
        // The active layout decides, not the first one.
        {"us,fr", "dvorak,bepo", 1, kBepoV},
        {"fr,us", "bepo,dvorak", 1, kDvorakV},
        // No `v` in the active layout: the key of another layout that has one.
        {"ru,us", ",dvorak", 0, kDvorakV},
        // No layout with a `v`: the key in the position of V.
        {"ru", "", 0, kQwertyV},
        {"gr", "", 0, kQwertyV},
    };
    XTestKeySynthesizer keys;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.layouts + " " + c.variants + " group " + QString::number(c.activeGroup))
                         .toStdString());
        ASSERT_TRUE(layouts_.set(c.layouts, c.variants));
        ASSERT_TRUE(layouts_.activate(c.activeGroup));
        EXPECT_EQ(keys.pasteKeycode(), c.pasteKeycode);
        EXPECT_EQ(keys.controlKeycode(), kLeftCtrl);
    }
}

TEST_F(XTestKeySynthesizerTest, PastesIntoAWindowUnderDvorakAndBepo) {
    struct Case {
        QString layouts;
        QString variants;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"us", "dvorak", "pasted under Dvorak"},
        {"fr", "bepo", "pasted under B\xc3\xa9po"},
        {"ru,us", ",dvorak", "pasted under Russian with Dvorak next"},
    };
    XTestKeySynthesizer keys;
    ASSERT_TRUE(keys.canPostKeystrokes());
    for (const Case& c : cases) {
        SCOPED_TRACE((c.layouts + " " + c.variants).toStdString());
        ASSERT_TRUE(layouts_.set(c.layouts, c.variants));

        // Another application owns the clipboard with the text.
        TempDir dir;
        writeFile(dir.path() / "clipboard", c.text);
        Child owner(
            MURMEL_CLIPBOARD_TOOL_BINARY,
            {"own", "text/plain", QString::fromStdString((dir.path() / "clipboard").string())},
            QProcessEnvironment::systemEnvironment());
        ASSERT_TRUE(owner.waitForOutput("ready", 10s)) << owner.output().toStdString();
        // The window in front, started under the new layout.
        const auto received = dir.path() / "received.txt";
        Child receiver(MURMEL_RECEIVER_BINARY, {QString::fromStdString(received.string())},
                       QProcessEnvironment::systemEnvironment());
        ASSERT_TRUE(receiver.waitForOutput("ready", 10s)) << receiver.output().toStdString();

        keys.postPaste(PasteChord::controlV);
        EXPECT_TRUE(waitUntil([&] { return readFile(received) == c.text; }, 5s))
            << "received: \"" << readFile(received) << "\"";
        EXPECT_FALSE(keys.heldModifiers().any()) << "a key of the paste stayed down";
    }
}

}  // namespace
}  // namespace murmel

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
