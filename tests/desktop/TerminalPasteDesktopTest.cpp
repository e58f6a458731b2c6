// Pasting into real terminals on a real X server: xterm, which pastes only the
// primary selection (with Shift+Insert) and types Ctrl+Shift+V as a control
// character, and st, which pastes the clipboard with Ctrl+Shift+V. Each runs
// a raw `cat` into a file, so that whatever the keys produce lands there byte
// for byte.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QStandardPaths>
#include <ostream>
#include <string>
#include <vector>

#include "desktop/support/DesktopHarness.h"
#include "dictation/TextInserter.h"
#include "platform/qt/QtPasteboard.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/x11/X11NativeClipboard.h"
#include "platform/x11/XTestKeySynthesizer.h"

// Xlib after Qt: its macros break Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace murmel {
namespace {

using namespace std::chrono_literals;
using desktop::Child;
using desktop::readFile;
using desktop::TempDir;
using desktop::waitUntil;
using desktop::writeFile;

// The text/plain bytes of the clipboard or the primary selection, as another
// application reads them.
std::string readFromOutside(bool primary) {
    QStringList arguments{"dump"};
    if (primary) {
        arguments.prepend("--primary");
    }
    Child tool(MURMEL_CLIPBOARD_TOOL_BINARY, arguments, QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(waitUntil([&] { return !tool.isRunning(); }, 10s));
    for (const QString& line : tool.output().split('\n')) {
        if (line.startsWith("text/plain\t")) {
            return QByteArray::fromBase64(line.mid(11).toLatin1()).toStdString();
        }
    }
    return {};
}

// The top-level window whose WM_CLASS class is `name`; 0 when there is none.
Window findWindow(Display* display, const std::string& name) {
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) {
        return 0;
    }
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XClassHint hint{};
        if (XGetClassHint(display, children[i], &hint) != 0) {
            if (hint.res_class != nullptr && name == hint.res_class) {
                found = children[i];
            }
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    XFree(children);
    return found;
}

struct Terminal {
    const char* program;
    const char* windowClass;
};

void PrintTo(const Terminal& terminal, std::ostream* out) {
    *out << terminal.program;
}

class TerminalPasteDesktopTest : public testing::TestWithParam<Terminal> {
protected:
    TerminalPasteDesktopTest() { display_ = XOpenDisplay(nullptr); }
    ~TerminalPasteDesktopTest() override {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }

    // Another application owns the clipboard or the primary selection with
    // `text`, and keeps serving it.
    std::unique_ptr<Child> own(bool primary, const std::string& text) {
        const auto file = dir_.path() / (primary ? "primary" : "clipboard");
        writeFile(file, text);
        QStringList arguments{"own", "text/plain", QString::fromStdString(file.string())};
        if (primary) {
            arguments.prepend("--primary");
        }
        auto owner = std::make_unique<Child>(MURMEL_CLIPBOARD_TOOL_BINARY, arguments,
                                             QProcessEnvironment::systemEnvironment());
        EXPECT_TRUE(owner->waitForOutput("ready", 10s));
        EXPECT_TRUE(waitUntil([&] { return readFromOutside(primary) == text; }, 5s));
        return owner;
    }

    TempDir dir_;
    Display* display_ = nullptr;
    QtRunLoop runLoop_;
    SystemClock clock_;
    X11NativeClipboard clipboardNative_;
    X11NativeClipboard primaryNative_{"PRIMARY"};
    QtPasteboard clipboard_{&clipboardNative_};
    QtPasteboard primary_{&primaryNative_, /*primarySelection=*/true};
    XTestKeySynthesizer keys_;
    TextInserter inserter_{runLoop_, clock_, clipboard_, keys_, &primary_};
};

// The text lands as typed text (not as ^V), and both selections come back.
TEST_P(TerminalPasteDesktopTest, TheTextLandsAsTextAndBothSelectionsComeBack) {
    const Terminal terminal = GetParam();
    const QString program = QStandardPaths::findExecutable(terminal.program);
    ASSERT_FALSE(program.isEmpty()) << terminal.program << " is needed (scripts/deps.sh)";
    ASSERT_NE(display_, nullptr);
    ASSERT_TRUE(keys_.canPostKeystrokes());

    auto clipboardOwner = own(false, "the user's clipboard");
    auto primaryOwner = own(true, "the user's selection");

    const auto typed = dir_.path() / "typed";
    const std::string script = "stty raw -echo; exec cat > '" + typed.string() + "'";
    Child shell(program, {"-e", "sh", "-c", QString::fromStdString(script)},
                QProcessEnvironment::systemEnvironment());
    // The shell has set the terminal up once the file exists.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(typed); }, 20s))
        << shell.output().toStdString();
    Window window = 0;
    ASSERT_TRUE(
        waitUntil([&] { return (window = findWindow(display_, terminal.windowClass)); }, 10s));
    // No window manager under Xvfb: give it the focus ourselves.
    ASSERT_TRUE(waitUntil(
        [&] {
            XSetInputFocus(display_, window, RevertToParent, CurrentTime);
            XSync(display_, False);
            return keys_.focusedApplication() == terminal.windowClass;
        },
        5s))
        << keys_.focusedApplication();

    std::vector<PasteResult> results;
    inserter_.onResult = [&](const std::string&, PasteResult result) { results.push_back(result); };
    inserter_.insert("echo it works");
    EXPECT_TRUE(waitUntil([&] { return readFile(typed) == "echo it works"; }, 10s))
        << "typed: " << QByteArray::fromStdString(readFile(typed)).toHex().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !results.empty(); }, 15s));
    EXPECT_EQ(results.front(), PasteResult::served);
    EXPECT_EQ(readFromOutside(false), "the user's clipboard");
    EXPECT_EQ(readFromOutside(true), "the user's selection");
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalPasteDesktopTest,
                         testing::Values(Terminal{"xterm", "XTerm"}, Terminal{"st", "st-256color"}),
                         [](const auto& info) { return std::string(info.param.program); });

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
