// The clipboard, the paste keystroke and the list of windows through Murmel's
// own Wayland connection, against the test session's compositor and everyday
// tools: wl-copy and wl-paste stand for other applications, a Qt Wayland
// window and foot for the windows the text is pasted into.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "desktop/support/DesktopHarness.h"
#include "platform/wayland/DataControlDevice.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandKeySynthesizer.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "wayland/support/WaylandTools.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using desktop::Child;
using desktop::listedTypes;
using desktop::readFile;
using desktop::runTool;
using desktop::TempDir;
using desktop::ToolRun;
using desktop::waitUntil;

// Plays both sides of the clipboard: the pasteboard under test on one connection, and other owners
// and readers as separate connections or child processes. All connections in this process share
// one event loop, and a pasteboard that owns the selection serves readers from it, so each wait
// must keep that loop turning. The tests read a change count, cause a change, wait for the count
// to move, and only then copy or paste. With no compositor the connection is null, which SetUp
// checks before anything uses it. The paste tests add a focused window and send it the keystroke.
std::shared_ptr<WaylandConnection> connect() {
    std::string whyNot;
    auto connection = WaylandConnection::open(&whyNot);
    if (connection) {
        connection->startReading();
    }
    return connection;
}

// The bytes often come from a pasteboard in this very process, so it must be able to serve them
// while wl-paste runs. No newline is added, which lets callers compare byte for byte.
std::string paste(const std::string& mimeType) {
    ToolRun result =
        runTool("wl-paste", {"--no-newline", "--type", QString::fromStdString(mimeType)});
    EXPECT_TRUE(result.finished && result.exitCode == 0) << "wl-paste -t " << mimeType;
    return result.output;
}

// Bytes no text format would survive: every byte value, zeros included.
std::string binaryImage() {
    // The 8 signature bytes plus 64 rounds of 256 values make 16392 bytes. The counter is an int
    // because a char could not reach 256 to end the loop.
    std::string bytes = "\x89PNG\r\n\x1a\n";
    for (int round = 0; round < 64; ++round) {
        for (int value = 0; value < 256; ++value) {
            bytes.push_back(static_cast<char>(value));
        }
    }
    return bytes;
}

// The order of the formats counts, since the tests compare it too. The last one has no bytes: a
// copy must keep it as an empty format and not drop it.
PasteboardSnapshot richContents() {
    return {{{"text/plain;charset=utf-8", "Grüße aus dem Diktat"},
             {"text/html", "<p>Gr&uuml;&szlig;e <b>aus</b> dem Diktat</p>"},
             {"image/png", binaryImage()},
             {"application/x-empty", ""}}};
}

// Works whether the callback runs during the call or later from the loop. After a timeout the
// default result is returned, and the test goes on with a recorded failure.
SnapshotResult takeSnapshot(WaylandPasteboard& pasteboard) {
    std::optional<SnapshotResult> result;
    pasteboard.snapshot([&](SnapshotResult taken) { result = std::move(taken); });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 10s)) << "no snapshot";
    return result.value_or(SnapshotResult{});
}

std::vector<std::string> namesOf(const PasteboardSnapshot& snapshot) {
    std::vector<std::string> names;
    for (const auto& format : snapshot.formats) {
        names.push_back(format.mimeType);
    }
    return names;
}

// The other application's side, on a connection of its own.
struct OtherClient {
    // Declared before the pasteboard that is built on it, and therefore destroyed after it.
    std::shared_ptr<WaylandConnection> connection = connect();
    WaylandPasteboard pasteboard{connection};
};

class WaylandClipboardTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "needs a Wayland session";
        // The connection was opened with the fixture's members, before SetUp; here it is only
        // checked.
        ASSERT_TRUE(connection_) << "no compositor";
        ASSERT_TRUE(WaylandPasteboard::isAvailable(*connection_)) << "no data control";
        pasteboard_ = std::make_unique<WaylandPasteboard>(connection_);
        pasteboard_->onServed = [this] { ++servedCalls_; };
        // The selection as it was when the pasteboard started is no change.
        roundTrip();
    }

    // Until every event the compositor sent us before now was handled.
    void roundTrip() {
        // The compositor handles a connection's requests in order, so the answer to a sync comes
        // after the events sent before it.
        bool done = false;
        connection_->sync([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, 10s));
    }

    // Waits until our pasteboard has seen a selection change after `count`.
    bool waitForChangeAfter(std::uint64_t count) {
        // The count must be read before the change is caused; read afterwards, it may already
        // include the change, and the wait would run out.
        return waitUntil([&] { return pasteboard_->changeCount() != count; }, 10s);
    }

    std::shared_ptr<WaylandConnection> connection_ = connect();
    std::unique_ptr<WaylandPasteboard> pasteboard_;
    // Counts the onServed calls, to be compared with the pasteboard's own servedCount().
    int servedCalls_ = 0;
};

TEST_F(WaylandClipboardTest, AnotherClientsFormatsAreCopiedAndComeBackByteForByte) {
    const PasteboardSnapshot contents = richContents();
    std::uint64_t count = pasteboard_->changeCount();
    std::vector<std::string> owned;
    {
        OtherClient other;
        other.pasteboard.restore(contents);
        ASSERT_TRUE(waitForChangeAfter(count));
        // What the other client offers, as any application sees it.
        owned = listedTypes();
        EXPECT_EQ(owned, namesOf(contents));
        for (const auto& format : contents.formats) {
            EXPECT_EQ(paste(format.mimeType), format.bytes) << format.mimeType;
        }

        const SnapshotResult copy = takeSnapshot(*pasteboard_);
        EXPECT_EQ(copy.status, SnapshotStatus::complete);
        EXPECT_EQ(copy.snapshot, contents);

        // Someone else's text replaces it; then the copy comes back.
        count = pasteboard_->changeCount();
        other.pasteboard.writeText("something else", ClipboardText::kept);
        ASSERT_TRUE(waitForChangeAfter(count));
        count = pasteboard_->changeCount();
        pasteboard_->restore(copy.snapshot);
        // No event was handled between the two readings, so the count has to move inside restore()
        // itself.
        EXPECT_NE(pasteboard_->changeCount(), count) << "our own change counts at once";
    }
    // The other client was destroyed with the block above, so the formats and bytes read from here
    // on can only be served from our copy.
    EXPECT_EQ(listedTypes(), owned);
    for (const auto& format : contents.formats) {
        EXPECT_EQ(paste(format.mimeType), format.bytes) << format.mimeType;
    }
}

TEST_F(WaylandClipboardTest, ABinaryImageCopiedWithWlCopyIsCopiedExactly) {
    const std::uint64_t count = pasteboard_->changeCount();
    QProcess copier;
    // In the foreground wl-copy stays our child for as long as it owns the selection, so it can be
    // killed at the end.
    copier.start("wl-copy", {"--foreground", "--type", "image/png"});
    ASSERT_TRUE(copier.waitForStarted(5000));
    const std::string image = binaryImage();
    copier.write(image.data(), static_cast<qint64>(image.size()));
    // wl-copy reads its input to the end before it offers anything; without this the selection
    // would not change.
    copier.closeWriteChannel();
    ASSERT_TRUE(waitForChangeAfter(count)) << "wl-copy set nothing";

    const SnapshotResult copy = takeSnapshot(*pasteboard_);
    EXPECT_EQ(copy.status, SnapshotStatus::complete);
    EXPECT_EQ(copy.snapshot, (PasteboardSnapshot{{{"image/png", image}}}));
    copier.kill();
    copier.waitForFinished(5000);
}

TEST_F(WaylandClipboardTest, WrittenTextIsReadInEveryTextFormatAndEachReadIsCounted) {
    const std::string text = "dictated text, ünïcödé included";
    const std::uint64_t count = pasteboard_->changeCount();
    pasteboard_->writeText(text, ClipboardText::temporary);
    // Exactly one step, visible before any event has come back from the compositor.
    EXPECT_EQ(pasteboard_->changeCount(), count + 1);

    const std::vector<std::string> textFormats = {"text/plain;charset=utf-8", "UTF8_STRING",
                                                  "text/plain", "TEXT", "STRING"};
    // Temporary text offers a sixth format, the marker for clipboard managers, after the five text
    // ones.
    std::vector<std::string> expectedTypes = textFormats;
    expectedTypes.push_back(WaylandPasteboard::kManagerHintFormat);
    EXPECT_EQ(listedTypes(), expectedTypes);
    // Asking about the contents reads nothing.
    EXPECT_EQ(pasteboard_->servedCount(), 0u);

    for (const auto& format : textFormats) {
        EXPECT_EQ(paste(format), text) << format;
    }
    EXPECT_EQ(pasteboard_->servedCount(), textFormats.size());
    // The callback ran once for each of the five reads, in step with the count.
    EXPECT_EQ(servedCalls_, static_cast<int>(textFormats.size()));
    // A clipboard manager looking at the marker is not a paste.
    EXPECT_EQ(paste(WaylandPasteboard::kManagerHintFormat), WaylandPasteboard::kManagerHintValue);
    EXPECT_EQ(pasteboard_->servedCount(), textFormats.size());

    // Our own contents, at once; their echo from the compositor is no change.
    std::optional<SnapshotResult> own;
    pasteboard_->snapshot([&](SnapshotResult result) { own = std::move(result); });
    // Checked without a wait: for contents we own, the callback must have run before snapshot()
    // returned.
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->snapshot.formats.size(), expectedTypes.size());
    // The tools run above kept the loop turning, so the compositor's echo of our write had its
    // chance to arrive; the count is still one step up.
    EXPECT_EQ(pasteboard_->changeCount(), count + 1);

    // Text left for the user carries no marker.
    pasteboard_->writeText(text, ClipboardText::kept);
    EXPECT_EQ(listedTypes(), textFormats);
}

TEST_F(WaylandClipboardTest, ThePrimarySelectionIsAPasteboardOfItsOwn) {
    ASSERT_TRUE(WaylandPasteboard::isAvailable(*connection_, WaylandSelection::primary));
    // Both pasteboards share one connection, so their contents, change counts and served counts
    // have to be kept apart by selection.
    WaylandPasteboard primary(connection_, WaylandSelection::primary);
    pasteboard_->writeText("copied", ClipboardText::kept);
    primary.writeText("selected", ClipboardText::temporary);
    EXPECT_EQ(runTool("wl-paste", {"--primary", "--no-newline"}).output, "selected");
    EXPECT_EQ(paste("text/plain"), "copied");
    EXPECT_EQ(primary.servedCount(), 1u);
    // One read each: the paste from the primary selection has not been counted here.
    EXPECT_EQ(pasteboard_->servedCount(), 1u);

    // Another client's selection is copied from there, not from the clipboard.
    const std::uint64_t count = primary.changeCount();
    QProcess selector;
    selector.start("wl-copy", {"--foreground", "--primary", "--type", "text/html", "<i>sel</i>"});
    ASSERT_TRUE(waitUntil([&] { return primary.changeCount() != count; }, 10s));
    std::optional<SnapshotResult> copy;
    primary.snapshot([&](SnapshotResult result) { copy = std::move(result); });
    ASSERT_TRUE(waitUntil([&] { return copy.has_value(); }, 10s));
    // (wl-copy offers its text under the plain-text names as well.)
    ASSERT_FALSE(copy->snapshot.empty());
    EXPECT_EQ(copy->snapshot.formats.front(), (PasteboardFormat{"text/html", "<i>sel</i>"}));
    // The clipboard still holds our own text although the primary selection has changed hands.
    EXPECT_EQ(takeSnapshot(*pasteboard_).snapshot.formats.front().bytes, "copied");
    selector.kill();
    selector.waitForFinished(5000);
}

TEST_F(WaylandClipboardTest, TheChangeCountFollowsOtherClientsButNotTheEchoOfOurWrites) {
    OtherClient other;
    // Seen by the other client: our write has reached the compositor.
    std::uint64_t count = pasteboard_->changeCount();
    // Read before our write, so that the other client's wait below cannot miss it.
    std::uint64_t otherCount = other.pasteboard.changeCount();
    pasteboard_->writeText("ours", ClipboardText::kept);
    ASSERT_TRUE(waitUntil([&] { return other.pasteboard.changeCount() != otherCount; }, 10s));
    // The echo of the write has come back by then.
    roundTrip();
    // One step for the write. If its echo counted too, this would be two.
    EXPECT_EQ(pasteboard_->changeCount(), count + 1);

    count = pasteboard_->changeCount();
    other.pasteboard.writeText("theirs", ClipboardText::kept);
    ASSERT_TRUE(waitForChangeAfter(count));
    EXPECT_EQ(takeSnapshot(*pasteboard_).snapshot.formats.front().bytes, "theirs");

    // Emptied by another client: a change, and an empty copy.
    count = pasteboard_->changeCount();
    ASSERT_EQ(runTool("wl-copy", {"--clear"}).exitCode, 0);
    ASSERT_TRUE(waitForChangeAfter(count));
    const SnapshotResult empty = takeSnapshot(*pasteboard_);
    // An empty clipboard is a complete copy of nothing, not a partial one.
    EXPECT_EQ(empty.status, SnapshotStatus::complete);
    EXPECT_TRUE(empty.snapshot.empty());
}

TEST_F(WaylandClipboardTest, AReaderThatTakesNothingBlocksNeitherUsNorOtherReaders) {
    // Far more than a pipe holds.
    std::string text(16u << 20, 'x');
    // A letter at every 4099th byte, such as 'a' at 0 and 'r' at 4099, makes chunks that are lost,
    // repeated or swapped show up in the comparison, which a run of equal bytes would hide.
    for (std::size_t i = 0; i < text.size(); i += 4099) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    pasteboard_->writeText(text, ClipboardText::temporary);

    // wl-paste writing into a pipe nobody reads: it stops reading ours.
    int stuck[2];
    ASSERT_EQ(pipe(stuck), 0);
    // Between fork and exec the child only rearranges descriptors. If exec fails it leaves through
    // _exit, so that none of the test's cleanup runs a second time in the child.
    const pid_t stalled = fork();
    if (stalled == 0) {
        dup2(stuck[1], STDOUT_FILENO);
        close(stuck[0]);
        close(stuck[1]);
        execlp("wl-paste", "wl-paste", "--no-newline", "--type", "text/plain", nullptr);
        _exit(127);
    }
    // The read end stays open in this process until the end of the test. Were it closed, wl-paste
    // would fail on writing instead of stalling.
    close(stuck[1]);
    // A read is counted without waiting for the reader to finish, as this one does not.
    ASSERT_TRUE(waitUntil([&] { return pasteboard_->servedCount() == 1; }, 10s));

    // The whole 16 MiB must pass to a second reader while the first transfer is still stuck.
    EXPECT_EQ(paste("UTF8_STRING"), text);
    EXPECT_EQ(pasteboard_->servedCount(), 2u);

    kill(stalled, SIGKILL);
    waitpid(stalled, nullptr, 0);
    close(stuck[0]);
}

// An owner that takes requests and never writes a byte, as a hung
// application does.
struct HungOwner {
    // The connection comes first because the device is created from its globals.
    std::shared_ptr<WaylandConnection> connection = connect();
    std::unique_ptr<DataControlDevice> device = DataControlDevice::create(connection->globals());
    std::vector<int> held;
    wl_proxy* source = nullptr;

    HungOwner() {
        // Keeping the descriptors open is what makes the owner look hung. Closing one would tell
        // the reader that the data had ended.
        device->onSend = [this](wl_proxy*, const std::string&, int fd) { held.push_back(fd); };
        // This client reads nothing, so it gives back each offer it is handed. A null offer means
        // that the selection is empty.
        device->onSelection = [this](WaylandSelection, wl_proxy* offer) {
            if (offer != nullptr) {
                device->destroyOffer(offer);
            }
        };
        // Sent when another client takes the selection. Clearing the pointer keeps the destructor
        // from destroying the same source again.
        device->onCancelled = [this](wl_proxy* cancelled) {
            device->destroySource(cancelled);
            source = source == cancelled ? nullptr : source;
        };
        source = device->createSource({"text/plain", "image/png"});
        device->setSelection(WaylandSelection::clipboard, source);
        // Requests wait in a buffer on our side, and the compositor sees the new selection only
        // once they are flushed.
        connection->flush();
    }
    // The source and the device go while the connection still exists, and the final flush tells
    // the compositor. That ends the selection, which the test below waits for.
    ~HungOwner() {
        for (int fd : held) {
            close(fd);
        }
        if (source != nullptr) {
            device->destroySource(source);
        }
        device.reset();
        connection->flush();
    }
};

TEST_F(WaylandClipboardTest, ACopyStopsAtItsTimeAndSizeLimits) {
    std::uint64_t count = pasteboard_->changeCount();
    {
        HungOwner hung;
        ASSERT_TRUE(waitForChangeAfter(count));
        pasteboard_->limits.readLimit = 300ms;
        bool loopRan = false;
        // Fires well inside the 300 ms limit, so it shows that the copy waits in the event loop
        // and does not block it.
        QTimer::singleShot(50ms, [&] { loopRan = true; });
        const SnapshotResult copy = takeSnapshot(*pasteboard_);
        EXPECT_TRUE(loopRan);
        // Neither of the two offered formats delivered a byte, so the copy is partial and also
        // empty.
        EXPECT_EQ(copy.status, SnapshotStatus::partial);
        EXPECT_TRUE(copy.snapshot.empty());
        // Read while the hung owner still exists; its departure at the end of the block is the
        // next change.
        count = pasteboard_->changeCount();
    }
    // The owner went, and the selection with it.
    ASSERT_TRUE(waitForChangeAfter(count));
    {
        count = pasteboard_->changeCount();
        OtherClient other;
        other.pasteboard.restore(richContents());
        ASSERT_TRUE(waitForChangeAfter(count));
        // A generous time limit, so that only the size can cut this copy short.
        pasteboard_->limits.readLimit = 10s;
        pasteboard_->limits.maxBytes = 1000;  // the image is larger
        const SnapshotResult copy = takeSnapshot(*pasteboard_);
        EXPECT_EQ(copy.status, SnapshotStatus::partial);
        // The image's 16392 bytes exceed the limit of 1000 and it is left out, yet the empty
        // format listed after it is still copied: one oversized format does not end the copy.
        EXPECT_EQ(namesOf(copy.snapshot),
                  (std::vector<std::string>{"text/plain;charset=utf-8", "text/html",
                                            "application/x-empty"}));
    }
}

class WaylandPasteTest : public WaylandClipboardTest {
protected:
    QProcessEnvironment waylandEnvironment() const {
        auto environment = QProcessEnvironment::systemEnvironment();
        // Forces Qt's Wayland plugin, and without DISPLAY the window cannot end up on an X server
        // instead.
        environment.insert("QT_QPA_PLATFORM", "wayland");
        environment.remove("DISPLAY");
        return environment;
    }

    TempDir dir_;
};

TEST_F(WaylandPasteTest, CtrlVLandsInAQtWaylandWindow) {
    const auto received = dir_.path() / "received.txt";
    Child receiver(MURMEL_RECEIVER_BINARY, {QString::fromStdString(received.string())},
                   waylandEnvironment());
    ASSERT_TRUE(receiver.waitForOutput("ready", 20s)) << receiver.output().toStdString();

    // A keyboard made just now: its first paste waits until it is ready.
    WaylandKeySynthesizer keys(connection_);
    ASSERT_TRUE(keys.canPostKeystrokes());
    // The keystroke goes to whichever window has the focus, so the receiver must have it before
    // the paste is posted.
    ASSERT_TRUE(
        waitUntil([&] { return keys.focusedApplication() == "org.murmel.TestReceiver"; }, 10s))
        << "focused: \"" << keys.focusedApplication() << "\"";
    // The focused window belongs to the child process; this process has opened none.
    EXPECT_FALSE(keys.isOwnWindowFocused());

    const std::string text = "Pasted through the virtual keyboard.";
    // The text has to be on the clipboard before the keystroke, because the window asks for it as
    // soon as the keys arrive.
    pasteboard_->writeText(text, ClipboardText::temporary);
    keys.postPaste(PasteChord::controlV);
    EXPECT_TRUE(waitUntil([&] { return readFile(received) == text; }, 10s))
        << "received: \"" << readFile(received) << "\"";
    // A lower bound only, as a window may read the clipboard more than once for a single paste.
    EXPECT_GE(pasteboard_->servedCount(), 1u);

    // No key of the paste stayed down: typing goes on as plain letters.
    ASSERT_EQ(runTool("wtype", {"ok"}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return readFile(received) == text + "ok"; }, 10s))
        << "received: \"" << readFile(received) << "\"";
}

TEST_F(WaylandPasteTest, CtrlShiftVLandsInFoot) {
    const auto received = dir_.path() / "terminal.txt";
    // The terminal's program takes its input raw and keeps it.
    Child terminal("foot",
                   {"--app-id", "foot", "sh", "-c",
                    QString("stty raw -echo; exec cat > '%1'").arg(received.c_str())},
                   QProcessEnvironment::systemEnvironment());
    WaylandKeySynthesizer keys(connection_);
    ASSERT_TRUE(waitUntil([&] { return keys.focusedApplication() == "foot"; }, 20s))
        << "focused: \"" << keys.focusedApplication() << "\" " << terminal.output().toStdString();
    // Focus can come before the shell has run. The redirection creates the file only after stty is
    // done, so its existence means that the terminal's line is already raw.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(received); }, 10s));

    const std::string text = "echo pasted into a terminal";
    pasteboard_->writeText(text, ClipboardText::temporary);
    // In a terminal plain Ctrl+V is passed to the program as a control character, so pasting takes
    // the chord with Shift.
    keys.postPaste(PasteChord::controlShiftV);
    // An exact match is possible because cat does not ask for bracketed paste, so the terminal
    // adds no markers around the text.
    EXPECT_TRUE(waitUntil([&] { return readFile(received) == text; }, 10s))
        << "received: \"" << readFile(received) << "\"";
}

}  // namespace
}  // namespace murmel

// The connections are opened by the fixtures while the tests run, so the application and its event
// loop already exist by then.
int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
