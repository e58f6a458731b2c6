#include "dictation/TextInserter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/VirtualRunLoop.h"
#include "support/LogCapture.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;

const std::string kNoAccessibility = "accessibility not granted: text left on clipboard";
const std::string kOwnWindow = "own window focused: text left on clipboard";

PasteboardSnapshot userContents() {
    return {{{"text/plain", "user text"},
             {"text/html", "<b>user</b> text"},
             {"image/png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}}};
}

PasteboardSnapshot otherCopy() {
    return {{{"text/plain", "copied meanwhile"}}};
}

class TextInserterTest : public testing::Test {
protected:
    TextInserterTest() {
        pasteboard.onOperation = [this](std::string_view operation) {
            journal.emplace_back(operation);
        };
        keys.onPaste = [this] {
            journal.emplace_back("postPaste");
            // What the application in front receives.
            pasted.push_back(pasteboard.text());
            EXPECT_EQ(pasteboard.textUse(), ClipboardText::temporary);
        };
    }

    VirtualRunLoop loop;
    FakePasteboard pasteboard;
    FakeKeySynthesizer keys;
    std::unique_ptr<TextInserter> inserter = std::make_unique<TextInserter>(loop, pasteboard, keys);
    std::vector<std::string> journal;
    std::vector<std::string> pasted;
};

TEST_F(TextInserterTest, PastesThenRestoresTheUserContentsHalfASecondLater) {
    for (const auto& before : {userContents(), PasteboardSnapshot{}}) {
        SCOPED_TRACE(before.empty() ? "empty clipboard" : "three formats");
        pasted.clear();
        journal.clear();
        pasteboard.copy(before);

        EXPECT_EQ(inserter->insert("hello world"), InsertOutcome::pasted);
        EXPECT_EQ(pasted, std::vector<std::string>{"hello world"});
        EXPECT_EQ(journal,
                  (std::vector<std::string>{"snapshot", "writeText temporary", "postPaste"}));

        loop.advance(490ms);
        EXPECT_EQ(pasteboard.text(), "hello world");
        loop.advance(20ms);
        EXPECT_EQ(pasteboard.contents(), before);
        EXPECT_EQ(journal.back(), "restore");
        EXPECT_EQ(loop.pendingCount(), 0u);
    }
}

TEST_F(TextInserterTest, AnyChangeAfterThePasteWinsOverTheRestore) {
    for (auto copyAfter : {0ms, 100ms, 499ms}) {
        SCOPED_TRACE(copyAfter.count());
        pasteboard.copy(userContents());
        inserter->insert("hello world");
        loop.advance(copyAfter);
        pasteboard.copy(otherCopy());

        loop.advance(2s);
        EXPECT_EQ(pasteboard.contents(), otherCopy());
        EXPECT_EQ(keys.pasteCount(), static_cast<int>(pasted.size()));
    }
}

TEST_F(TextInserterTest, WithoutAccessibilityTheTextStaysOnTheClipboard) {
    keys.setCanPostKeystrokes(false);
    pasteboard.copy(userContents());
    test::LogCapture log;

    EXPECT_EQ(inserter->insert("hello world"), InsertOutcome::leftOnClipboard);
    loop.advance(10s);

    EXPECT_EQ(keys.pasteCount(), 0);
    EXPECT_EQ(pasteboard.contents(), (PasteboardSnapshot{{{"text/plain", "hello world"}}}));
    // Left for the user to paste: an ordinary copy, not a temporary one.
    EXPECT_EQ(pasteboard.textUse(), ClipboardText::kept);
    EXPECT_EQ(log.messages(), std::vector<std::string>{kNoAccessibility});
}

TEST_F(TextInserterTest, NeverPastesIntoItsOwnWindow) {
    keys.setOwnWindowFocused(true);
    pasteboard.copy(userContents());
    test::LogCapture log;

    EXPECT_EQ(inserter->insert("hello world"), InsertOutcome::ownWindowFocused);
    loop.advance(10s);

    EXPECT_EQ(keys.pasteCount(), 0);
    EXPECT_EQ(pasteboard.text(), "hello world");
    EXPECT_EQ(pasteboard.textUse(), ClipboardText::kept);
    EXPECT_EQ(log.messages(), std::vector<std::string>{kOwnWindow});
}

TEST_F(TextInserterTest, HeldModifierDelaysThePasteUntilReleased) {
    pasteboard.copy(userContents());
    keys.setHeldModifiers({.shift = true});

    EXPECT_EQ(inserter->insert("hello world"), InsertOutcome::waitingForModifiers);
    loop.advance(300ms);
    // Nothing touched yet: no fake key-ups, no clipboard write.
    EXPECT_EQ(keys.pasteCount(), 0);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(pasteboard.contents(), userContents());

    keys.setHeldModifiers({});
    loop.advance(TextInserter::kModifierPollInterval);
    EXPECT_EQ(pasted, std::vector<std::string>{"hello world"});
    EXPECT_EQ(journal, (std::vector<std::string>{"snapshot", "writeText temporary", "postPaste"}));

    // The restore counts from the paste, not from the call.
    loop.advance(490ms);
    EXPECT_EQ(pasteboard.text(), "hello world");
    loop.advance(20ms);
    EXPECT_EQ(pasteboard.contents(), userContents());
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(TextInserterTest, ModifierHeldTooLongPastesAnywayAfterTheLimit) {
    pasteboard.copy(userContents());
    keys.setHeldModifiers({.control = true, .alt = true});

    inserter->insert("hello world");
    loop.advance(TextInserter::kModifierWaitLimit - 10ms);
    EXPECT_EQ(keys.pasteCount(), 0);
    loop.advance(10ms);
    EXPECT_EQ(keys.pasteCount(), 1);

    loop.advance(3s);
    EXPECT_EQ(keys.pasteCount(), 1);
    EXPECT_EQ(pasteboard.contents(), userContents());
    EXPECT_EQ(loop.pendingCount(), 0u);
}

// A second paste while the first one's restore is still pending: the clipboard
// holds the first transcript, which must not be taken for the user's contents.
TEST_F(TextInserterTest, TwoInsertsInQuickSuccessionRestoreTheUserContents) {
    struct Case {
        const char* name;
        bool copyInBetween;
        PasteboardSnapshot expected;
    };
    for (const auto& c : {Case{"nothing in between", false, userContents()},
                          Case{"copy in between", true, otherCopy()}}) {
        SCOPED_TRACE(c.name);
        pasted.clear();
        pasteboard.copy(userContents());

        EXPECT_EQ(inserter->insert("first"), InsertOutcome::pasted);
        loop.advance(100ms);
        if (c.copyInBetween) {
            pasteboard.copy(otherCopy());
        }
        loop.advance(100ms);
        EXPECT_EQ(inserter->insert("second"), InsertOutcome::pasted);

        loop.advance(400ms);  // 0.6 s after the first paste
        EXPECT_EQ(pasteboard.text(), "second");
        loop.advance(110ms);
        EXPECT_EQ(pasteboard.contents(), c.expected);
        EXPECT_EQ((std::vector<std::string>{"first", "second"}), pasted);
        EXPECT_EQ(loop.pendingCount(), 0u);
    }
}

TEST_F(TextInserterTest, TextsArrivingWhileWaitingArePastedInOrder) {
    pasteboard.copy(userContents());
    keys.setHeldModifiers({.super = true});

    EXPECT_EQ(inserter->insert("one"), InsertOutcome::waitingForModifiers);
    loop.advance(100ms);
    // Even with the keys up by now, the later text waits its turn.
    keys.setHeldModifiers({});
    EXPECT_EQ(inserter->insert("two"), InsertOutcome::waitingForModifiers);
    EXPECT_EQ(keys.pasteCount(), 0);

    loop.advance(TextInserter::kModifierPollInterval);
    EXPECT_EQ((std::vector<std::string>{"one", "two"}), pasted);
    loop.advance(TextInserter::kRestoreDelay);
    EXPECT_EQ(pasteboard.contents(), userContents());
}

TEST_F(TextInserterTest, NothingRunsOnceTheInserterIsGone) {
    pasteboard.copy(userContents());
    keys.setHeldModifiers({.shift = true});
    inserter->insert("waiting");
    keys.setHeldModifiers({});
    inserter->insert("x");
    inserter.reset();

    loop.advance(5s);
    EXPECT_EQ(keys.pasteCount(), 0);
    EXPECT_EQ(loop.pendingCount(), 0u);

    inserter = std::make_unique<TextInserter>(loop, pasteboard, keys);
    inserter->insert("pasted");
    inserter.reset();
    loop.advance(5s);
    EXPECT_EQ(pasteboard.text(), "pasted");
}

TEST_F(TextInserterTest, EmptyTextDoesNothing) {
    pasteboard.copy(userContents());
    EXPECT_EQ(inserter->insert(""), InsertOutcome::ignored);
    loop.advance(2s);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(pasteboard.contents(), userContents());
}

}  // namespace
}  // namespace murmel
