/*
 * Drives a TextInserter on a virtual clock against fake clipboard, key and typing back ends. A
 * paste goes through stages: wait for held modifiers, take a snapshot of the clipboard, write the
 * text as temporary, send the keystroke, wait for the text to be read, restore the snapshot.
 * Further texts queue behind it. The first fixture journals clipboard operations and keystrokes
 * and plays the application that reads the text, so a test moves from stage to stage by advancing
 * the loop. The second covers a desktop where texts are typed instead of pasted.
 */
#include "dictation/TextInserter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/VirtualRunLoop.h"
#include "support/LogCapture.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;

// The tests compare log lines whole, so these must match the inserter's wording exactly. They are
// fixed strings, with no place for the dictated text.
const std::string kNoAccessibility = "accessibility not granted: text left on clipboard";
const std::string kOwnWindow = "own window focused: text left on clipboard";
const std::string kNotRead = "text not read by the application in front: not pasted";
const std::string kModifiersHeld = "modifier keys still held: text left on clipboard";
const std::string kOwnerLate =
    "clipboard owner did not answer in time: some of its formats are not kept";

// Three formats, so that a restore that brings back only the plain text fails. The image needs its
// explicit length of 8 + 4 + 4 = 16 bytes, because a string built from the bare literal would end
// at the first NUL.
PasteboardSnapshot userContents() {
    return {{{"text/plain", "user text"},
             {"text/html", "<b>user</b> text"},
             {"image/png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}}};
}

// Differs from both the user's contents and the dictated texts, so a comparison tells which of the
// three ended up on the clipboard.
PasteboardSnapshot otherCopy() {
    return {{{"text/plain", "copied meanwhile"}}};
}

// The application in front: reads the clipboard `delay` after each paste
// keystroke (never, when absent).
class TextInserterTest : public testing::Test {
protected:
    // Clipboard operations and keystrokes go into one journal because their order is what counts:
    // a keystroke sent before writeText would paste the old contents.
    TextInserterTest() {
        pasteboard.onOperation = [this](std::string_view operation) {
            journal.emplace_back(operation);
        };
        keys.onPaste = [this] {
            journal.emplace_back("postPaste");
            // Has to be checked at the moment of the keystroke, since the text is on the clipboard
            // only until the restore.
            EXPECT_EQ(pasteboard.textUse(), ClipboardText::temporary);
            if (readDelay) {
                // Goes through the loop even for a delay of zero, so the read belongs to a later
                // advance() and not to insert() itself.
                readTask = loop.after(*readDelay, [this] { readClipboard(); });
            }
        };
        // Belongs to this one inserter. A test that makes a new one has to set the hook again if
        // it looks at results.
        inserter->onResult = [this](const std::string& text, PasteResult result) {
            results.emplace_back(text, result);
        };
    }

    // serve() is what counts as a read. The tests also call text() just to look at the clipboard,
    // and that leaves the inserter waiting.
    void readClipboard() {
        received.push_back(pasteboard.text());
        pasteboard.serve();
    }

    VirtualRunLoop loop;
    FakePasteboard pasteboard;
    FakeKeySynthesizer keys;
    // Built on the fakes above and, being declared after them, destroyed before them. It is a
    // pointer so that tests can replace the inserter or end it early.
    std::unique_ptr<TextInserter> inserter =
        std::make_unique<TextInserter>(loop, loop, pasteboard, keys);
    std::optional<Seconds> readDelay = Seconds(0.0);
    TaskHandle readTask;
    std::vector<std::string> journal;
    std::vector<std::string> received;  // what the application in front read
    std::vector<std::pair<std::string, PasteResult>> results;
};

// The fault: the contents came back a fixed 0.5 s after the keystroke, so an
// application busy for longer pasted the user's previous clipboard.
TEST_F(TextInserterTest, TheUserContentsComeBackOnlyAfterTheApplicationReadTheText) {
    // Even 9.5 s lies within kReadLimit, so each of these delays ends in served. The empty
    // snapshot is a case of its own: a clipboard that held nothing must be empty again afterwards.
    for (Seconds delay : {Seconds(0.0), Seconds(0.05), Seconds(1.2), Seconds(9.5)}) {
        for (const auto& before : {userContents(), PasteboardSnapshot{}}) {
            SCOPED_TRACE(std::to_string(delay.count()) + (before.empty() ? " empty" : " formats"));
            received.clear();
            journal.clear();
            results.clear();
            readDelay = delay;
            pasteboard.copy(before);

            EXPECT_EQ(inserter->insert("hello world"), InsertOutcome::pasted);
            // The keystroke goes out within insert(): with no modifier held and the snapshot
            // answered at once, no stage has to wait for the loop.
            EXPECT_EQ(journal,
                      (std::vector<std::string>{"snapshot", "writeText temporary", "postPaste"}));
            loop.advance(delay);
            EXPECT_EQ(received, std::vector<std::string>{"hello world"});
            // After the read, and never sooner than the hold after the keystroke.
            const Seconds restoreAt =
                std::max(delay + TextInserter::kAfterLastRead, TextInserter::kHoldAfterPaste);
            // The clock already stands at delay, so only the rest is waited for, less 10 ms. The
            // text must still be there then, and the next 10 ms must bring the restore, which pins
            // its moment from both sides.
            loop.advance(restoreAt - delay - 10ms);
            EXPECT_EQ(pasteboard.text(), "hello world");
            loop.advance(10ms);
            EXPECT_EQ(pasteboard.contents(), before);
            EXPECT_EQ(journal.back(), "restore");
            EXPECT_EQ(results, (std::vector<std::pair<std::string, PasteResult>>{
                                   {"hello world", PasteResult::served}}));
            EXPECT_EQ(loop.pendingCount(), 0u);
        }
    }
}

// The fault: a clipboard manager (GNOME's compositor has one) read the text
// the moment it appeared, the contents came back kAfterLastRead after that,
// and an application slower than that pasted the user's previous clipboard.
TEST_F(TextInserterTest, AClipboardManagerReadingAtOnceLeavesTheTextToTheApplication) {
    pasteboard.copy(userContents());
    readDelay = 600ms;
    inserter->insert("hello world");
    loop.advance(20ms);
    // Falls at 20 ms, while the application reads at 20 + 580 = 600 ms. serve() does not say who
    // is reading, so the text has to stay until kHoldAfterPaste whoever came first.
    pasteboard.serve();  // the manager
    loop.advance(580ms);
    EXPECT_EQ(received, std::vector<std::string>{"hello world"});
    loop.advance(TextInserter::kHoldAfterPaste - 600ms - 10ms);
    EXPECT_EQ(pasteboard.text(), "hello world");
    loop.advance(10ms);
    EXPECT_EQ(pasteboard.contents(), userContents());
    // Two reads, but still a single result for the text.
    EXPECT_EQ(
        results,
        (std::vector<std::pair<std::string, PasteResult>>{{"hello world", PasteResult::served}}));
}

// The fault: with a compositor that hands an X clipboard on to its windows,
// the keystroke could reach the application before the compositor had the
// text, and the application pasted what was there before (or nothing).
TEST_F(TextInserterTest, TheKeystrokeWaitsUntilTheDesktopTookTheTextUp) {
    pasteboard.copy(userContents());
    pasteboard.holdTakeUp(true);
    // Reports pasted although the keystroke has not gone out yet: the outcome says that the paste
    // is under way, not that it has arrived.
    EXPECT_EQ(inserter->insert("hello world"), InsertOutcome::pasted);
    loop.advance(200ms);
    EXPECT_EQ(journal, (std::vector<std::string>{"snapshot", "writeText temporary"}));
    pasteboard.takeUp();
    // The keystroke is sent from within takeUp(), without the clock moving.
    EXPECT_EQ(journal.back(), "postPaste");
    loop.advance(TextInserter::kHoldAfterPaste);
    EXPECT_EQ(received, std::vector<std::string>{"hello world"});
    EXPECT_EQ(pasteboard.contents(), userContents());

    // A paste given up meanwhile (quitting) sends no keystroke later.
    inserter->insert("second");
    // Giving up has to end the wait for the take-up too. The count below stays at 1, which is the
    // keystroke of the first text.
    inserter->finishNow();
    pasteboard.takeUp();
    EXPECT_EQ(keys.pasteCount(), 1);
    EXPECT_EQ(pasteboard.contents(), userContents());
}

TEST_F(TextInserterTest, EveryFurtherRequestPutsTheRestoreOff) {
    pasteboard.copy(userContents());
    inserter->insert("hello world");
    // Formats asked for one after the other, each a little after the last.
    for (int i = 0; i < 3; ++i) {
        // Each request comes 50 ms before the restore would fall due and moves it on. The four
        // steps together, 4 * kAfterLastRead - 150 ms, must also reach kHoldAfterPaste for the
        // last check to hold, so a change to either constant can upset this test.
        loop.advance(TextInserter::kAfterLastRead - 50ms);
        pasteboard.serve();
    }
    EXPECT_EQ(pasteboard.text(), "hello world");
    loop.advance(TextInserter::kAfterLastRead);
    EXPECT_EQ(pasteboard.contents(), userContents());
}

TEST_F(TextInserterTest, RequestsThatKeepComingHoldTheContentsBackOnlyForAMoment) {
    // A tool polling the clipboard reads it again and again.
    pasteboard.copy(userContents());
    inserter->insert("hello world");
    loop.advance(50ms);
    pasteboard.serve();
    // These requests come at 150, 250 and so on up to 950 ms. At 1050 ms the contents are back
    // although the last request is only 100 ms old, so the time since the first read puts an end
    // to the waiting.
    for (int i = 0; i < 9; ++i) {
        loop.advance(100ms);
        pasteboard.serve();
    }
    EXPECT_EQ(pasteboard.text(), "hello world");
    loop.advance(100ms);  // 1.0 s after the first read
    EXPECT_EQ(pasteboard.contents(), userContents());
    EXPECT_EQ(
        results,
        (std::vector<std::pair<std::string, PasteResult>>{{"hello world", PasteResult::served}}));
}

TEST_F(TextInserterTest, TextNobodyReadsIsReportedAfterTheLimitAndTheContentsComeBack) {
    readDelay.reset();
    pasteboard.copy(userContents());
    test::LogCapture log;

    EXPECT_EQ(inserter->insert("secret words"), InsertOutcome::pasted);
    // Stops 10 ms before the limit: up to there a slow application may still read the text, so it
    // must be in place and no result may have been given.
    loop.advance(TextInserter::kReadLimit - 10ms);
    EXPECT_EQ(pasteboard.text(), "secret words");
    EXPECT_TRUE(results.empty());
    loop.advance(10ms);

    EXPECT_EQ(pasteboard.contents(), userContents());
    EXPECT_EQ(results, (std::vector<std::pair<std::string, PasteResult>>{
                           {"secret words", PasteResult::notServed}}));
    // One line, without the words.
    EXPECT_EQ(log.messages(), std::vector<std::string>{kNotRead});
}

TEST_F(TextInserterTest, AnyChangeAfterThePasteWinsOverTheRestore) {
    struct Case {
        const char* name;
        std::optional<Seconds> readDelay;
        PasteResult result;
    };
    for (const auto& c : {Case{"read", Seconds(0.1), PasteResult::served},
                          Case{"never read", std::nullopt, PasteResult::notServed}}) {
        // With a read due at 100 ms, a copy at 0 ms comes before it and the text counts as not
        // served; a copy at 200 ms comes after the read. At 5000 ms the contents are already back
        // in the read case, while the unread text is still waiting for its limit. In all of these
        // the other copy must survive.
        for (auto copyAfter : {0ms, 200ms, 5000ms}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(copyAfter.count()));
            results.clear();
            readDelay = c.readDelay;
            pasteboard.copy(userContents());
            inserter->insert("hello world");
            loop.advance(copyAfter);
            pasteboard.copy(otherCopy());

            loop.advance(TextInserter::kReadLimit + 1s);
            EXPECT_EQ(pasteboard.contents(), otherCopy());
            ASSERT_EQ(results.size(), 1u);
            // Once another copy is there, a late read is not of our text.
            EXPECT_EQ(results[0].second,
                      copyAfter.count() == 0 ? PasteResult::notServed : c.result);
        }
    }
}

TEST_F(TextInserterTest, WithoutAccessibilityTheTextStaysOnTheClipboard) {
    keys.setCanPostKeystrokes(false);
    pasteboard.copy(userContents());
    test::LogCapture log;

    EXPECT_EQ(inserter->insert("hello world"), InsertOutcome::leftOnClipboard);
    // Time enough for a restore to show if one were on its way. None may come, since without a
    // keystroke the clipboard is the only place that holds the text.
    loop.advance(20s);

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

    // The text is written as a kept copy here as well, so the user can paste it by hand, and no
    // restore may take it away in the 20 s that follow.
    EXPECT_EQ(inserter->insert("hello world"), InsertOutcome::ownWindowFocused);
    loop.advance(20s);

    EXPECT_EQ(keys.pasteCount(), 0);
    EXPECT_EQ(pasteboard.text(), "hello world");
    EXPECT_EQ(pasteboard.textUse(), ClipboardText::kept);
    EXPECT_EQ(log.messages(), std::vector<std::string>{kOwnWindow});
    EXPECT_EQ(results, (std::vector<std::pair<std::string, PasteResult>>{
                           {"hello world", PasteResult::ownWindowFocused}}));
}

TEST_F(TextInserterTest, HeldModifierDelaysThePasteUntilReleased) {
    pasteboard.copy(userContents());
    keys.setHeldModifiers({.shift = true});

    EXPECT_EQ(inserter->insert("hello world"), InsertOutcome::pending);
    loop.advance(300ms);
    // Nothing touched yet: no fake key-ups, no clipboard write.
    EXPECT_EQ(keys.pasteCount(), 0);
    // An empty journal means that no snapshot was taken either: it belongs to the moment of the
    // paste, not to the call of insert().
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(pasteboard.contents(), userContents());

    keys.setHeldModifiers({});
    // One poll is enough to notice the release, and the whole paste runs in this step, including
    // the read with its delay of zero.
    loop.advance(TextInserter::kModifierPollInterval);
    EXPECT_EQ(received, std::vector<std::string>{"hello world"});
    EXPECT_EQ(journal, (std::vector<std::string>{"snapshot", "writeText temporary", "postPaste"}));
    loop.advance(TextInserter::kHoldAfterPaste);
    EXPECT_EQ(pasteboard.contents(), userContents());
    EXPECT_EQ(loop.pendingCount(), 0u);
}

// The fault: after the wait the paste went out anyway (the application saw
// Ctrl+Alt+V) and the contents came back, so the text was nowhere.
TEST_F(TextInserterTest, ModifierHeldPastTheLimitLeavesTheTextOnTheClipboard) {
    pasteboard.copy(userContents());
    keys.setHeldModifiers({.control = true, .alt = true});
    test::LogCapture log;

    EXPECT_EQ(inserter->insert("hello world"), InsertOutcome::pending);
    // Up to the limit the user may still let go, so the clipboard is left alone. At the limit the
    // text is written as a kept copy and the matter ends there, with no keystroke and no restore
    // even 20 s later.
    loop.advance(TextInserter::kModifierWaitLimit - 10ms);
    EXPECT_EQ(pasteboard.contents(), userContents());
    loop.advance(10ms);

    loop.advance(20s);
    EXPECT_EQ(keys.pasteCount(), 0);
    EXPECT_EQ(pasteboard.contents(), (PasteboardSnapshot{{{"text/plain", "hello world"}}}));
    EXPECT_EQ(pasteboard.textUse(), ClipboardText::kept);
    EXPECT_EQ(results, (std::vector<std::pair<std::string, PasteResult>>{
                           {"hello world", PasteResult::modifiersHeld}}));
    EXPECT_EQ(log.messages(), std::vector<std::string>{kModifiersHeld});
    EXPECT_EQ(loop.pendingCount(), 0u);
}

// A hung owner must not hold the main thread: the snapshot is a state of its
// own, and what it brings back is what is restored.
TEST_F(TextInserterTest, PasteWaitsForTheSnapshotOfTheUserContents) {
    struct Case {
        const char* name;
        SnapshotStatus status;
        std::size_t formatsRead;
        std::vector<std::string> log;
    };
    for (const auto& c :
         {Case{"complete", SnapshotStatus::complete, SIZE_MAX, {}},
          Case{"owner hung after one format", SnapshotStatus::partial, 1, {kOwnerLate}}}) {
        SCOPED_TRACE(c.name);
        pasteboard.copy(userContents());
        pasteboard.holdSnapshots(true);
        received.clear();
        test::LogCapture log;

        const int pastesBefore = keys.pasteCount();
        EXPECT_EQ(inserter->insert("one"), InsertOutcome::pending);
        // Queued behind the first text, which is itself still waiting for the snapshot.
        EXPECT_EQ(inserter->insert("two"), InsertOutcome::pending);
        loop.advance(1s);
        EXPECT_EQ(keys.pasteCount(), pastesBefore);
        EXPECT_EQ(pasteboard.contents(), userContents());

        // Lifted before the answer, so that a snapshot asked for later in this round would not be
        // held as well.
        pasteboard.holdSnapshots(false);
        pasteboard.answerSnapshot(c.status, c.formatsRead);
        loop.advance(5s);
        EXPECT_EQ(received, (std::vector<std::string>{"one", "two"}));
        PasteboardSnapshot expected = userContents();
        // SIZE_MAX stands for all formats, and min() brings it down to the 3 there are. With the
        // hung owner 1 is left, so the restored clipboard has the plain text but neither the HTML
        // nor the image.
        expected.formats.resize(std::min(c.formatsRead, expected.formats.size()));
        EXPECT_EQ(pasteboard.contents(), expected);
        EXPECT_EQ(log.messages(), c.log);
        EXPECT_EQ(loop.pendingCount(), 0u);
    }
}

// A second text while the first has not been read yet waits for that read, so
// that the first application gets its own text; the user's contents come
// back once, after the last.
TEST_F(TextInserterTest, TextsArePastedOneAfterTheOtherAndTheUserContentsComeBackOnce) {
    struct Case {
        const char* name;
        bool copyInBetween;
        PasteboardSnapshot expected;
    };
    for (const auto& c : {Case{"nothing in between", false, userContents()},
                          Case{"copy in between", true, otherCopy()}}) {
        SCOPED_TRACE(c.name);
        received.clear();
        journal.clear();
        readDelay = 1.2s;  // a busy application
        pasteboard.copy(userContents());
        const int pastesBefore = keys.pasteCount();

        // The first keystroke goes out at 0 and its text is read at 1.2 s. The second text is
        // asked for at 0.2 s, has its keystroke by kAfterLastRead after that read, and is itself
        // read 1.2 s later.
        EXPECT_EQ(inserter->insert("first"), InsertOutcome::pasted);
        loop.advance(200ms);
        EXPECT_EQ(inserter->insert("second"), InsertOutcome::pending);
        loop.advance(1s);
        EXPECT_EQ(received, std::vector<std::string>{"first"});
        if (c.copyInBetween) {
            // Falls between the first read and the second paste. To bring this copy back in the
            // end, the inserter has to take a new snapshot before it writes the second text; the
            // first snapshot is out of date.
            pasteboard.copy(otherCopy());  // after the first read
        }
        loop.advance(TextInserter::kAfterLastRead);
        EXPECT_EQ(keys.pasteCount(), pastesBefore + 2);
        loop.advance(1.2s);
        EXPECT_EQ(received, (std::vector<std::string>{"first", "second"}));
        loop.advance(TextInserter::kAfterLastRead);
        EXPECT_EQ(pasteboard.contents(), c.expected);
        // The contents must not come back between the two texts, which would show as a count of 2.
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "restore"), 1);
        EXPECT_EQ(loop.pendingCount(), 0u);
    }
}

TEST_F(TextInserterTest, TextsArrivingWhileWaitingArePastedInOrder) {
    pasteboard.copy(userContents());
    keys.setHeldModifiers({.super = true});

    EXPECT_EQ(inserter->insert("one"), InsertOutcome::pending);
    loop.advance(100ms);
    // Even with the keys up by now, the later text waits its turn.
    keys.setHeldModifiers({});
    EXPECT_EQ(inserter->insert("two"), InsertOutcome::pending);
    EXPECT_EQ(keys.pasteCount(), 0);

    // The poll that notices the release pastes the first text; the second follows during the
    // longer wait below.
    loop.advance(TextInserter::kModifierPollInterval);
    // Each held for its time after its keystroke.
    loop.advance(2 * TextInserter::kHoldAfterPaste + 100ms);
    EXPECT_EQ(received, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(pasteboard.contents(), userContents());
}

// Ctrl+V types a control character in a terminal: the application in front
// decides the chord.
TEST_F(TextInserterTest, TerminalsGetControlShiftV) {
    const struct {
        const char* application;
        std::vector<std::string> userTerminals;
        PasteChord chord;
    } cases[] = {
        {"", {}, PasteChord::controlV},
        {"firefox", {}, PasteChord::controlV},
        {"XTerm", {}, PasteChord::controlShiftV},
        {"myterm", {}, PasteChord::controlV},
        {"MyTerm", {"myterm"}, PasteChord::controlShiftV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.application);
        keys.setFocusedApplication(c.application);
        // MyTerm is a terminal only through the user's entry myterm, which matches without regard
        // to case. The row before it shows the same name without an entry.
        inserter->setTerminalApplications(c.userTerminals);
        // Without this gap a row could count as continuing the one before and gain a leading
        // space, which the exact comparison below would reject.
        loop.advance(TextInserter::kContinuationWindow * 2);  // no continuation
        received.clear();
        EXPECT_EQ(inserter->insert("ls -l"), InsertOutcome::pasted);
        loop.advance(1s);
        EXPECT_EQ(keys.chords().back(), c.chord);
        EXPECT_EQ(received, std::vector<std::string>{"ls -l"});
    }
}

// xterm and urxvt paste the primary selection: while the text goes to a
// terminal, the primary selection holds it too, and its contents come back
// like the clipboard's; other applications leave it alone.
TEST_F(TextInserterTest, TerminalsFindTheTextInThePrimarySelectionToo) {
    FakePasteboard primary;
    std::vector<std::string> primaryJournal;
    primary.onOperation = [&](std::string_view operation) {
        primaryJournal.emplace_back(operation);
    };
    // The last argument brings in the primary selection. The new inserter starts without a result
    // hook, so it is set again here.
    inserter = std::make_unique<TextInserter>(loop, loop, pasteboard, keys, &primary);
    inserter->onResult = [this](const std::string& text, PasteResult result) {
        results.emplace_back(text, result);
    };
    const PasteboardSnapshot selected{{{"text/plain", "selected words"}, {"UTF8_STRING", "sel"}}};
    readDelay = std::nullopt;  // the terminal reads what its keys paste
    // Replaces the fixture's reader and reads within the keystroke itself. The chord decides which
    // of the two clipboards is read, and it is already in the list when onPaste runs.
    keys.onPaste = [&] {
        const bool fromPrimary = keys.chords().back() == PasteChord::controlShiftV;
        received.push_back(fromPrimary ? primary.text() : pasteboard.text());
        fromPrimary ? primary.serve() : pasteboard.serve();
    };
    // The operations expected on the primary selection. A selection made after the paste cancels
    // the restore there, as a copy does on the clipboard. The empty list for firefox means that
    // not even a snapshot is taken.
    const struct {
        const char* application;
        bool selectAfterPaste;
        std::vector<std::string> primaryOperations;
        PasteboardSnapshot primaryAfter;
    } cases[] = {
        {"XTerm", false, {"snapshot", "writeText temporary", "restore"}, selected},
        {"XTerm", true, {"snapshot", "writeText temporary"}, otherCopy()},
        {"firefox", false, {}, selected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.application) + (c.selectAfterPaste ? " selecting" : ""));
        loop.advance(TextInserter::kContinuationWindow * 2);
        pasteboard.copy(userContents());
        primary.copy(selected);
        primaryJournal.clear();
        received.clear();
        keys.setFocusedApplication(c.application);

        EXPECT_EQ(inserter->insert("make test"), InsertOutcome::pasted);
        EXPECT_EQ(received, std::vector<std::string>{"make test"});
        if (c.selectAfterPaste) {
            primary.copy(otherCopy());
        }
        // The text was read during insert(), so this one wait has to cover the restore of both the
        // clipboard and the primary selection.
        loop.advance(TextInserter::kAfterFirstRead);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results.back().second, PasteResult::served);
        results.clear();
        EXPECT_EQ(primaryJournal, c.primaryOperations);
        EXPECT_EQ(primary.contents(), c.primaryAfter);
        // Holds for all rows: a new primary selection does not keep the clipboard's own contents
        // from coming back.
        EXPECT_EQ(pasteboard.contents(), userContents());
    }
}

// Two dictations into one text field: "Hello world. This is", not
// "Hello world.This is".
TEST_F(TextInserterTest, ADictationThatContinuesTheLastOneStartsWithASpace) {
    // A space goes in front when the same named application gets a second text within
    // kContinuationWindow of a first that was read. So "Two." arrives as " Two." one second before
    // the window ends and as "Two." one second after. No space is added when the first text ends
    // in a line break or the second starts with one or with punctuation, nor when the application
    // has no name, since two unnamed ones cannot be told to be the same.
    const struct {
        const char* name;
        const char* first;
        const char* firstApplication;
        Seconds between;
        const char* second;
        const char* secondApplication;
        bool firstRead;
        const char* pasted;
    } cases[] = {
        {"after a sentence", "Hello world.", "kate", 2s, "This is", "kate", true, " This is"},
        {"after a word", "hello world", "kate", 2s, "this is", "kate", true, " this is"},
        {"near the limit", "One.", "kate", TextInserter::kContinuationWindow - 1s, "Two.", "kate",
         true, " Two."},
        {"after the limit", "One.", "kate", TextInserter::kContinuationWindow + 1s, "Two.", "kate",
         true, "Two."},
        {"another application", "One.", "kate", 2s, "Two.", "firefox", true, "Two."},
        {"an unknown application", "One.", "", 2s, "Two.", "", true, "Two."},
        {"after a line break", "Dear Anna\n", "kate", 2s, "Thanks.", "kate", true, "Thanks."},
        {"punctuation goes on the sentence", "and then", "kate", 2s, ", later.", "kate", true,
         ", later."},
        {"a line break goes on", "One.", "kate", 2s, "\nTwo.", "kate", true, "\nTwo."},
        {"the first never arrived", "One.", "kate", 2s, "Two.", "kate", false, "Two."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new inserter for each row, so that nothing is remembered of the texts pasted in the
        // row before.
        inserter = std::make_unique<TextInserter>(loop, loop, pasteboard, keys);
        received.clear();
        readDelay = c.firstRead ? std::optional<Seconds>(0s) : std::nullopt;
        keys.setFocusedApplication(c.firstApplication);
        inserter->insert(c.first);
        loop.advance(c.between);
        readDelay = 0s;
        keys.setFocusedApplication(c.secondApplication);
        inserter->insert(c.second);
        // In the last row the second text has to wait until the first, which nobody reads, runs
        // into kReadLimit. The wait must therefore be longer than the limit.
        loop.advance(TextInserter::kReadLimit + 1s);
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received.back(), c.pasted);
    }
}

// Quitting (a termination signal included) puts the user's contents back at
// once instead of leaving the transcript to vanish with the process.
TEST_F(TextInserterTest, FinishingNowPutsThePendingSnapshotBackAtOnce) {
    struct Case {
        const char* name;
        bool copyAfterPaste;
        PasteboardSnapshot expected;
    };
    for (const auto& c : {Case{"waiting for the read", false, userContents()},
                          Case{"copy after the paste", true, otherCopy()}}) {
        SCOPED_TRACE(c.name);
        readDelay.reset();
        pasteboard.copy(userContents());
        inserter = std::make_unique<TextInserter>(loop, loop, pasteboard, keys);
        inserter->insert("hello world");
        // Set between the two texts, so that finishNow() finds one waiting to be read and the
        // other waiting for the keys.
        keys.setHeldModifiers({.shift = true});
        inserter->insert("not yet pasted");
        if (c.copyAfterPaste) {
            pasteboard.copy(otherCopy());
        }

        inserter->finishNow();
        // Checked without an advance() in between: the process may end right after finishNow(), so
        // the restore cannot be left to the loop.
        EXPECT_EQ(pasteboard.contents(), c.expected);
        EXPECT_EQ(loop.pendingCount(), 0u);
        keys.setHeldModifiers({});
        loop.advance(20s);
        // keys lives through both rounds, so the pastes add up to 1 and then 2, one per round. The
        // queued text adds none, even with the modifiers released and 20 s gone.
        EXPECT_EQ(keys.pasteCount(), c.copyAfterPaste ? 2 : 1);
        EXPECT_EQ(pasteboard.contents(), c.expected);
    }
}

// Ends the inserter in three stages: waiting for the modifiers, for the snapshot, and for the
// restore after a paste. A task or callback that outlived it would call into a destroyed object.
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

    pasteboard.holdSnapshots(true);
    inserter = std::make_unique<TextInserter>(loop, loop, pasteboard, keys);
    inserter->insert("snapshot on its way");
    inserter.reset();
    // The answer comes for an inserter that no longer exists and must lead to no keystroke.
    pasteboard.answerSnapshot();
    EXPECT_EQ(keys.pasteCount(), 0);

    pasteboard.holdSnapshots(false);
    inserter = std::make_unique<TextInserter>(loop, loop, pasteboard, keys);
    inserter->insert("pasted");
    inserter.reset();
    loop.advance(20s);
    // Destruction by itself restores nothing. Whoever wants the user's contents back has to call
    // finishNow() first.
    EXPECT_EQ(pasteboard.text(), "pasted");
}

TEST_F(TextInserterTest, EmptyTextDoesNothing) {
    pasteboard.copy(userContents());
    EXPECT_EQ(inserter->insert(""), InsertOutcome::ignored);
    loop.advance(2s);
    // Not even a snapshot is taken, so the user's clipboard is not replaced by an empty text.
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(pasteboard.contents(), userContents());
}

}  // namespace
}  // namespace murmel

namespace murmel {
namespace {

// A desktop that offers no clipboard: texts go out as typed keys.
class TypingTextInserterTest : public testing::Test {
protected:
    // Keeps one entry per call, so a text sent in several pieces or sent twice would show. canType
    // plays the permission to type.
    struct Typer final : TextTyper {
        bool canTypeText() const override { return canType; }
        void typeText(std::string_view utf8) override { typed.emplace_back(utf8); }
        bool canType = true;
        std::vector<std::string> typed;
    };

    TypingTextInserterTest() {
        pasteboard.onOperation = [this](std::string_view operation) {
            journal.emplace_back(operation);
        };
        inserter.onResult = [this](const std::string& text, PasteResult result) {
            results.emplace_back(text, result);
        };
        pasteboard.copy(userContents());
        // Clears whatever setting up the clipboard may have journalled, so that an empty journal
        // means the inserter did not touch it.
        journal.clear();
    }

    VirtualRunLoop loop;
    FakePasteboard pasteboard;
    FakeKeySynthesizer keys;
    Typer typer;
    // nullptr leaves the primary selection out, and passing typer is what makes this inserter
    // type. It still gets the pasteboard, where texts go that may not be typed. typer is declared
    // above it and so outlives it.
    TextInserter inserter{loop, loop, pasteboard, keys, nullptr, &typer};
    std::vector<std::string> journal;
    std::vector<std::pair<std::string, PasteResult>> results;
};

TEST_F(TypingTextInserterTest, TypesTheTextAndNeverTouchesTheClipboard) {
    EXPECT_EQ(inserter.insert("hello world"), InsertOutcome::typed);
    // Goes out right behind the first text with no advance() between: typed keys are not read from
    // the clipboard, so there is nothing to wait for and the results are in at once.
    EXPECT_EQ(inserter.insert("again"), InsertOutcome::typed);

    EXPECT_EQ(typer.typed, (std::vector<std::string>{"hello world", "again"}));
    EXPECT_EQ(keys.pasteCount(), 0);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(pasteboard.contents(), userContents());
    EXPECT_EQ(results, (std::vector<std::pair<std::string, PasteResult>>{
                           {"hello world", PasteResult::typed}, {"again", PasteResult::typed}}));
}

TEST_F(TypingTextInserterTest, WaitsForHeldModifiersLikeAPaste) {
    keys.setHeldModifiers({.control = true});
    EXPECT_EQ(inserter.insert("hello"), InsertOutcome::pending);
    loop.advance(100ms);
    // Letters typed while Ctrl is down could act as shortcuts, so typing waits for the release
    // too, and the next poll after it sends the text.
    EXPECT_TRUE(typer.typed.empty());
    keys.setHeldModifiers({});
    loop.advance(TextInserter::kModifierPollInterval);
    EXPECT_EQ(typer.typed, std::vector<std::string>{"hello"});
}

TEST_F(TypingTextInserterTest,
       WithoutPermissionOrWithItsOwnWindowInFrontTheTextStaysOnTheClipboard) {
    struct Case {
        const char* name;
        bool canType;
        bool ownWindow;
        InsertOutcome outcome;
    };
    const Case cases[] = {
        {"no permission", false, false, InsertOutcome::leftOnClipboard},
        {"own window", true, true, InsertOutcome::ownWindowFocused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        // The permission comes from typer here. keys is not told to refuse anything, so the first
        // row shows that the typer's answer counts.
        typer.canType = c.canType;
        keys.setOwnWindowFocused(c.ownWindow);
        EXPECT_EQ(inserter.insert("hello"), c.outcome);
        EXPECT_TRUE(typer.typed.empty());
        // The fallback uses the clipboard even on this path: the words are left as a kept copy and
        // are not lost.
        EXPECT_EQ(pasteboard.text(), "hello");
        EXPECT_EQ(pasteboard.textUse(), ClipboardText::kept);
        // log is made anew for each row, so this counts the lines of that row alone.
        EXPECT_EQ(log.messages().size(), 1u);
    }
}

}  // namespace
}  // namespace murmel
