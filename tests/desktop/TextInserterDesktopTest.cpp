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
#include <string>
#include <utility>
#include <vector>

#include "desktop/support/DesktopHarness.h"
#include "platform/qt/QtPasteboard.h"
#include "platform/qt/QtRunLoop.h"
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

// The clipboard's MIME formats as another application reads them through the
// X server, in the order offered.
using Formats = std::vector<std::pair<std::string, QByteArray>>;

Formats readClipboardFromOutside() {
    Child tool(MURMEL_CLIPBOARD_TOOL_BINARY, {"dump"}, QProcessEnvironment::systemEnvironment());
    // Our process may own the clipboard: keep serving it while the tool reads.
    EXPECT_TRUE(waitUntil([&] { return !tool.isRunning(); }, 10s));
    Formats formats;
    for (const QString& line : tool.output().split('\n')) {
        auto tab = line.indexOf('\t');
        if (tab < 0 || !QtPasteboard::isMimeFormat(line.left(tab))) {
            continue;  // the selection's own targets, diagnostics
        }
        formats.emplace_back(line.left(tab).toStdString(),
                             QByteArray::fromBase64(line.mid(tab + 1).toLatin1()));
    }
    return formats;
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
    void SetUp() override { startReceiver(); }

    // A fresh, focused receiving window and an empty clipboard.
    void startReceiver() {
        owner_.reset();
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        receiver_ = std::make_unique<Child>(
            MURMEL_RECEIVER_BINARY, QStringList{QString::fromStdString(receivedFile_.string())},
            QProcessEnvironment::systemEnvironment());
        ASSERT_TRUE(receiver_->waitForOutput("ready", 10s)) << receiver_->output().toStdString();
    }

    std::string received() const { return readFile(receivedFile_); }

    // Another application copies text, HTML and a PNG image and keeps serving
    // them.
    void copyUserContents() {
        const auto& folder = dir_.path();
        writeFile(folder / "text", "user text \xc3\xa4\xc3\xb6");
        writeFile(folder / "html", "<p>user <b>text</b></p>");
        std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        for (int i = 0; i < 3000; ++i) {
            png += static_cast<char>(i * 7);
        }
        writeFile(folder / "png", png);
        auto countBefore = pasteboard_.changeCount();
        owner_ = std::make_unique<Child>(
            MURMEL_CLIPBOARD_TOOL_BINARY,
            QStringList{"own", "text/plain", QString::fromStdString((folder / "text").string()),
                        "text/html", QString::fromStdString((folder / "html").string()),
                        "image/png", QString::fromStdString((folder / "png").string())},
            QProcessEnvironment::systemEnvironment());
        ASSERT_TRUE(owner_->waitForOutput("ready", 10s)) << owner_->output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return pasteboard_.changeCount() != countBefore; }, 5s))
            << "the other application's copy was not noticed";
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
    QtPasteboard pasteboard_;
    XTestKeySynthesizer keys_;
    TextInserter inserter_{runLoop_, pasteboard_, keys_};
};

TEST_F(TextInserterDesktopTest, PastesIntoTheWindowInFrontAndRestoresEveryFormat) {
    for (bool userCopied : {true, false}) {
        SCOPED_TRACE(userCopied ? "three formats" : "empty clipboard");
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
            ASSERT_GE(before.size(), 3u) << describe(before);
            EXPECT_EQ(before[0].first, "text/plain");
            EXPECT_EQ(before[0].second.toStdString(), readFile(dir_.path() / "text"));
            EXPECT_EQ(before[2].first, "image/png");
            EXPECT_EQ(before[2].second.toStdString(), readFile(dir_.path() / "png"));
            // What is kept: the real formats, none of the selection's own
            // targets (TARGETS, TIMESTAMP, …) and not Qt's stand-in image.
            std::vector<std::string> kept;
            for (const auto& format : pasteboard_.snapshot().formats) {
                kept.push_back(format.mimeType);
            }
            EXPECT_EQ(kept, (std::vector<std::string>{"text/plain", "text/html", "image/png"}));
        } else {
            ASSERT_TRUE(before.empty()) << describe(before);
        }

        ASSERT_TRUE(keys_.canPostKeystrokes());
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(inserter_.insert("hello world"), InsertOutcome::pasted);
        const auto countAfterWrite = pasteboard_.changeCount();
        EXPECT_TRUE(waitUntil([&] { return received() == "hello world"; }, 5s)) << received();
        const auto pastedAfter = clock.elapsed();
        ASSERT_TRUE(waitUntil([&] { return pasteboard_.changeCount() != countAfterWrite; }, 3s));
        const auto restoredAfter = clock.elapsed();
        EXPECT_GE(restoredAfter, 480);
        EXPECT_LT(restoredAfter, 1500);
        std::printf("pasted after %lld ms, clipboard restored after %lld ms\n",
                    static_cast<long long>(pastedAfter), static_cast<long long>(restoredAfter));

        const Formats after = readClipboardFromOutside();
        EXPECT_EQ(after, before) << "before: " << describe(before)
                                 << "\nafter: " << describe(after);
        // The transcript was marked for clipboard managers while it was there.
        EXPECT_TRUE(watcher.waitForOutput("x-kde-passwordManagerHint", 2s))
            << watcher.output().toStdString();
    }
}

TEST_F(TextInserterDesktopTest, HeldShiftDelaysThePasteUntilItIsReleased) {
    copyUserContents();
    desktop::XTestKeys user;
    user.press(kLeftShiftKeycode);
    ASSERT_TRUE(waitUntil([&] { return keys_.heldModifiers().shift; }, 2s));

    const auto countBefore = pasteboard_.changeCount();
    EXPECT_EQ(inserter_.insert("held shift"), InsertOutcome::waitingForModifiers);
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

TEST_F(TextInserterDesktopTest, NeverPastesIntoItsOwnWindow) {
    QPlainTextEdit ownWindow;
    ASSERT_TRUE(focus(ownWindow));
    test::LogCapture log;

    EXPECT_EQ(inserter_.insert("own window"), InsertOutcome::ownWindowFocused);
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
