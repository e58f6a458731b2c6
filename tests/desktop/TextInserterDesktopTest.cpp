// Text insertion against a real X server: the real clipboard, XTest keys and
// a separate receiving window, with another process owning the user's
// clipboard contents as a real application would.
#include "dictation/TextInserter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QWindow>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/support/DesktopHarness.h"
#include "platform/qt/QtPasteboard.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/x11/X11NativeClipboard.h"
#include "platform/x11/XTestKeySynthesizer.h"
#include "support/LogCapture.h"

// Xlib after Qt: its macros break Qt's headers.
#include <X11/Xlib.h>

namespace murmel {
namespace {

using namespace std::chrono_literals;
using desktop::Child;
using desktop::pump;
using desktop::readFile;
using desktop::TempDir;
using desktop::waitUntil;
using desktop::writeFile;

constexpr unsigned int kLeftShiftKeycode = 50;

// The clipboard's formats as another application reads them through the X
// server, in the order offered.
using Formats = std::vector<std::pair<std::string, QByteArray>>;

Formats readClipboardFromOutside() {
    // What a Qt reader lists beside the contents: the selection's own targets
    // and its stand-in for any image.
    static const std::set<QString> notContents{"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS",
                                               "application/x-qt-image"};
    Child tool(MURMEL_CLIPBOARD_TOOL_BINARY, {"dump"}, QProcessEnvironment::systemEnvironment());
    // Our process may own the clipboard: keep serving it while the tool reads.
    EXPECT_TRUE(waitUntil([&] { return !tool.isRunning(); }, 10s));
    Formats formats;
    for (const QString& line : tool.output().split('\n')) {
        auto tab = line.indexOf('\t');
        if (tab < 0 || notContents.count(line.left(tab)) != 0) {
            continue;
        }
        formats.emplace_back(line.left(tab).toStdString(),
                             QByteArray::fromBase64(line.mid(tab + 1).toLatin1()));
    }
    return formats;
}

QByteArray outsideText() {
    for (const auto& [format, bytes] : readClipboardFromOutside()) {
        if (format == "text/plain") {
            return bytes;
        }
    }
    return {};
}

std::string describe(const Formats& formats) {
    std::string text;
    for (const auto& [format, bytes] : formats) {
        text += format + " (" + std::to_string(bytes.size()) + " bytes) ";
    }
    return text.empty() ? "nothing" : text;
}

class TextInserterDesktopTest : public testing::Test {
protected:
    TextInserterDesktopTest() {
        inserter_.onResult = [this](const std::string& text, PasteResult result) {
            results_.emplace_back(text, result);
        };
    }

    void SetUp() override { startReceiver(); }

    // A fresh, focused receiving window and an empty clipboard.
    void startReceiver(const QStringList& options = {}) {
        owner_.reset();
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        receiver_.reset();
        receiver_ = std::make_unique<Child>(
            MURMEL_RECEIVER_BINARY,
            options + QStringList{QString::fromStdString(receivedFile_.string())},
            QProcessEnvironment::systemEnvironment());
        ASSERT_TRUE(receiver_->waitForOutput("ready", 10s)) << receiver_->output().toStdString();
    }

    std::string received() const { return readFile(receivedFile_); }

    // Another application copies text, HTML, a PNG image, a format whose name
    // is no MIME type and an empty one, and keeps serving them (or hangs once
    // it has them on the clipboard).
    void copyUserContents(const QString& mode = "own") {
        const auto& folder = dir_.path();
        writeFile(folder / "text", "user text \xc3\xa4\xc3\xb6");
        writeFile(folder / "html", "<p>user <b>text</b></p>");
        std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        for (int i = 0; i < 3000; ++i) {
            png += static_cast<char>(i * 7);
        }
        writeFile(folder / "png", png);
        writeFile(folder / "marker", std::string("\0\1marker", 8));
        writeFile(folder / "empty", "");
        auto countBefore = pasteboard_.changeCount();
        const auto path = [&](const char* name) {
            return QString::fromStdString((folder / name).string());
        };
        owner_ = std::make_unique<Child>(
            MURMEL_CLIPBOARD_TOOL_BINARY,
            QStringList{mode, "text/plain", path("text"), "text/html", path("html"), "image/png",
                        path("png"), "x-special-marker", path("marker"), "application/x-empty",
                        path("empty")},
            QProcessEnvironment::systemEnvironment());
        ASSERT_TRUE(owner_->waitForOutput("ready", 10s)) << owner_->output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return pasteboard_.changeCount() != countBefore; }, 5s))
            << "the other application's copy was not noticed";
    }

    bool waitForResult(std::chrono::milliseconds timeout) {
        return waitUntil([&] { return !results_.empty(); }, timeout);
    }

    // Gives one of this process's windows the keyboard focus.
    bool focus(QWidget& widget) {
        widget.show();
        return waitUntil(
            [&] {
                if (QGuiApplication::focusWindow() != nullptr) {
                    return true;
                }
                widget.activateWindow();
                auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
                if (x11 != nullptr && widget.windowHandle() != nullptr &&
                    widget.windowHandle()->isExposed()) {
                    // No window manager under Xvfb: set the X focus ourselves.
                    XSetInputFocus(x11->display(), static_cast<Window>(widget.winId()),
                                   RevertToParent, CurrentTime);
                    XFlush(x11->display());
                }
                return false;
            },
            5s);
    }

    TempDir dir_;
    std::filesystem::path receivedFile_ = dir_.path() / "received.txt";
    std::unique_ptr<Child> receiver_;
    std::unique_ptr<Child> owner_;
    QtRunLoop runLoop_;
    SystemClock clock_;
    X11NativeClipboard native_;
    QtPasteboard pasteboard_{&native_};
    XTestKeySynthesizer keys_;
    TextInserter inserter_{runLoop_, clock_, pasteboard_, keys_};
    std::vector<std::pair<std::string, PasteResult>> results_;
};

// Every format comes back byte for byte: also one whose name is no MIME type
// and an empty one.
TEST_F(TextInserterDesktopTest, PastesIntoTheWindowInFrontAndRestoresEveryFormat) {
    for (bool userCopied : {true, false}) {
        SCOPED_TRACE(userCopied ? "five formats" : "empty clipboard");
        results_.clear();
        if (!userCopied) {
            startReceiver();
        }
        if (userCopied) {
            copyUserContents();
        }
        Child watcher(MURMEL_CLIPBOARD_TOOL_BINARY, {"watch"},
                      QProcessEnvironment::systemEnvironment());
        ASSERT_TRUE(watcher.waitForOutput("ready", 10s));
        const Formats before = readClipboardFromOutside();
        if (userCopied) {
            ASSERT_EQ(before.size(), 5u) << describe(before);
            EXPECT_EQ(before[0].first, "text/plain");
            EXPECT_EQ(before[0].second.toStdString(), readFile(dir_.path() / "text"));
            EXPECT_EQ(before[2].first, "image/png");
            EXPECT_EQ(before[2].second.toStdString(), readFile(dir_.path() / "png"));
            EXPECT_EQ(before[3].first, "x-special-marker");
            EXPECT_EQ(before[4], (std::pair<std::string, QByteArray>{"application/x-empty", {}}));
        } else {
            ASSERT_TRUE(before.empty()) << describe(before);
        }

        ASSERT_TRUE(keys_.canPostKeystrokes());
        QElapsedTimer clock;
        clock.start();
        // Another application's clipboard (or nobody's) is read off the main
        // thread first.
        EXPECT_EQ(inserter_.insert("hello world"), InsertOutcome::pending);
        // The second round goes to the same application moments after the
        // first: it continues that text.
        const std::string expected = userCopied ? "hello world" : " hello world";
        EXPECT_TRUE(waitUntil([&] { return received() == expected; }, 5s)) << received();
        const auto pastedAfter = clock.elapsed();
        ASSERT_TRUE(waitForResult(3s));
        EXPECT_EQ(results_[0].second, PasteResult::served);
        std::printf("pasted after %lld ms, clipboard restored after %lld ms\n",
                    static_cast<long long>(pastedAfter), static_cast<long long>(clock.elapsed()));

        const Formats after = readClipboardFromOutside();
        EXPECT_EQ(after, before) << "before: " << describe(before)
                                 << "\nafter: " << describe(after);
        // The transcript was marked for clipboard managers while it was there.
        EXPECT_TRUE(watcher.waitForOutput("x-kde-passwordManagerHint", 2s))
            << watcher.output().toStdString();
    }
}

// The fault: the contents came back 0.5 s after the keystroke, and an
// application busy for 1.2 s pasted the user's previous clipboard.
TEST_F(TextInserterDesktopTest, BusyApplicationGetsTheDictationNotThePreviousClipboard) {
    startReceiver({"--read-delay", "1200"});
    copyUserContents();
    const Formats before = readClipboardFromOutside();

    inserter_.insert("hello busy world");
    ASSERT_TRUE(receiver_->waitForOutput("paste key", 5s));
    EXPECT_TRUE(waitUntil([&] { return !received().empty(); }, 5s));
    EXPECT_EQ(received(), "hello busy world");
    ASSERT_TRUE(waitForResult(3s));
    EXPECT_EQ(results_[0].second, PasteResult::served);
    EXPECT_EQ(readClipboardFromOutside(), before);
}

TEST_F(TextInserterDesktopTest, TextNobodyReadsIsReportedAndTheClipboardComesBack) {
    startReceiver({"--ignore-paste"});
    copyUserContents();
    const Formats before = readClipboardFromOutside();
    test::LogCapture log;

    inserter_.insert("unread words");
    ASSERT_TRUE(receiver_->waitForOutput("paste key", 5s));
    ASSERT_TRUE(waitForResult(15s));
    EXPECT_EQ(results_[0],
              (std::pair<std::string, PasteResult>{"unread words", PasteResult::notServed}));
    EXPECT_EQ(readClipboardFromOutside(), before);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"text not read by the application in front: not pasted"});
}

TEST_F(TextInserterDesktopTest, HeldShiftDelaysThePasteUntilItIsReleased) {
    copyUserContents();
    desktop::XTestKeys user;
    user.press(kLeftShiftKeycode);
    ASSERT_TRUE(waitUntil([&] { return keys_.heldModifiers().shift; }, 2s));

    const auto countBefore = pasteboard_.changeCount();
    EXPECT_EQ(inserter_.insert("held shift"), InsertOutcome::pending);
    pump(400ms);
    EXPECT_EQ(received(), "");
    EXPECT_EQ(pasteboard_.changeCount(), countBefore) << "the clipboard was written too early";

    user.release(kLeftShiftKeycode);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(waitUntil([&] { return received() == "held shift"; }, 3s)) << received();
    std::printf("pasted %lld ms after the release\n", static_cast<long long>(clock.elapsed()));
    EXPECT_FALSE(keys_.heldModifiers().any());
}

// The fault: after the wait the paste went out as Ctrl+Alt+V and the
// clipboard was restored, so the text was neither pasted nor on the clipboard.
TEST_F(TextInserterDesktopTest, AltHeldThroughTheWaitLeavesTheTextOnTheClipboard) {
    copyUserContents();
    desktop::XTestKeys user;
    user.press(desktop::keycode::leftAlt);
    ASSERT_TRUE(waitUntil([&] { return keys_.heldModifiers().alt; }, 2s));

    EXPECT_EQ(inserter_.insert("held alt"), InsertOutcome::pending);
    ASSERT_TRUE(waitForResult(4s));
    EXPECT_EQ(results_[0].second, PasteResult::modifiersHeld);
    user.release(desktop::keycode::leftAlt);
    pump(800ms);  // no restore may follow
    EXPECT_EQ(received(), "");
    EXPECT_EQ(outsideText().toStdString(), "held alt");
}

// The fault: reading a hung owner's clipboard held the main thread for
// seconds on each press.
TEST_F(TextInserterDesktopTest, HungClipboardOwnerDoesNotHoldTheMainThread) {
    copyUserContents("hang");
    ASSERT_TRUE(owner_->waitForOutput("hung", 5s));
    test::LogCapture log;

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(inserter_.insert("after a hang"), InsertOutcome::pending);
    const auto insertTook = clock.elapsed();
    // Within a fraction of the time a wait for the owner takes.
    EXPECT_LT(insertTook, 1000);
    EXPECT_TRUE(waitUntil([&] { return received() == "after a hang"; }, 10s)) << received();
    ASSERT_TRUE(waitForResult(3s));
    EXPECT_EQ(results_[0].second, PasteResult::served);
    std::printf("insert returned after %lld ms, pasted after %lld ms\n",
                static_cast<long long>(insertTook), static_cast<long long>(clock.elapsed()));
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{
                  "clipboard owner did not answer in time: some of its formats are not kept"});
}

TEST_F(TextInserterDesktopTest, NeverPastesIntoItsOwnWindow) {
    QPlainTextEdit ownWindow;
    ASSERT_TRUE(focus(ownWindow));
    test::LogCapture log;

    inserter_.insert("own window");
    ASSERT_TRUE(waitForResult(3s));
    EXPECT_EQ(results_[0].second, PasteResult::ownWindowFocused);
    pump(800ms);
    EXPECT_EQ(ownWindow.toPlainText(), "");
    EXPECT_EQ(received(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "own window");
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"own window focused: text left on clipboard"});
}

}  // namespace
}  // namespace murmel

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
