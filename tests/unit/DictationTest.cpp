/*
 * Drives a Dictation through whole sessions against a fake audio input, a fake recogniser and a
 * run loop on virtual time, and checks what it reports, logs and leaves pending. A test starts a
 * session, lets the fakes emit results, buffers or failures, moves the loop on and compares the
 * recorded callbacks in order. Results and failures raised on another thread wait in the loop
 * until a test runs it, so most checks follow runPending() or at(). Time bounds sit a little
 * before and after each expected moment. The last test covers the permission request on its own.
 */
#include "dictation/Dictation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeSpeechRecognition.h"
#include "platform/fake/VirtualRunLoop.h"
#include "support/LogCapture.h"

namespace murmel {
namespace {

using murmel::test::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::vector<float> kLoudBuffer(kCaptureBufferFrames, 1.0f);     // level 1
const std::vector<float> kQuietBuffer(kCaptureBufferFrames, 0.001f);  // level 0

// Members are initialised in the order they are declared: the loop, input and recognition come
// before the microphone and the dictation built from them. Keep that order when adding members.
// All of them are fresh for each test, so virtual time and the recorded events start anew.
class DictationTest : public ::testing::Test {
protected:
    // Four callbacks write into one list, so a test can check their order relative to one another
    // and not just that they came. onLanguageLoaded is not recorded; the test that needs it sets
    // its own handler.
    DictationTest() {
        dictation->onListeningChange = [this](bool listening) {
            events.push_back(listening ? "listening" : "stopped");
        };
        dictation->onPartial = [this](const std::string& text) {
            events.push_back("partial " + text);
        };
        dictation->onFinish = [this](const std::string& text) {
            events.push_back("finish " + text);
        };
        // Records the reason but not the kind of failure. The kind shows in the logged line, which
        // the microphone tests check separately.
        dictation->onMicrophoneFailure = [this](const CaptureFailure& failure) {
            events.push_back("microphone failed: " + failure.reason);
        };
    }

    // The recognition of the latest session started with `language`.
    std::shared_ptr<FakeRecognition> recognitionOf(const std::string& language = "en-US") {
        // Null both when the language has no recogniser and when its recogniser has started
        // nothing yet, so tests of failed starts can ask without a check of their own.
        auto recognizer = recognition.recognizer(language);
        return recognizer ? recognizer->lastRecognition() : nullptr;
    }
    // Looks under "en-US" whatever language the dictation is set to. After setLanguage, use
    // recognitionOf with the new identifier, or keep the pointer taken earlier.
    std::shared_ptr<FakeRecognition> current() { return recognitionOf(); }
    // Counts attempts whose microphone failed afterwards too, since the recogniser keeps a
    // recognition for those as well.
    int recognitionsStarted(const std::string& language = "en-US") {
        auto recognizer = recognition.recognizer(language);
        return recognizer ? static_cast<int>(recognizer->recognitions().size()) : 0;
    }

    // Moves virtual time to `seconds` after the test began.
    void at(double seconds) { loop.advance(Seconds(seconds - loop.monotonicSeconds())); }
    // Empties the list as it returns it, so the next check sees just what came after this one.
    // Tests that read `events` directly leave it in place.
    std::vector<std::string> takeEvents() { return std::exchange(events, {}); }

    VirtualRunLoop loop;
    LogCapture log;
    FakeAudioInput input;
    FakeSpeechRecognition recognition{{"en-US", "de-DE"}};
    std::shared_ptr<Microphone> mic = std::make_shared<Microphone>(input, loop);
    // The same virtual loop fills both of the last two parameters, so queued work and the clock
    // move together and only when a test moves them.
    std::shared_ptr<Dictation> dictation = Dictation::create(mic, recognition, "en-US", loop, loop);
    std::vector<std::string> events;
};

TEST_F(DictationTest, StartListensAndFeedsTheRecognizer) {
    dictation->start();

    EXPECT_TRUE(dictation->isListening());
    EXPECT_THAT(takeEvents(), ElementsAre("listening"));
    ASSERT_NE(current(), nullptr);
    EXPECT_TRUE(input.isCapturing());
    // Three buffers go in from another thread and all three are taken. The request then holds
    // exactly 3 * kCaptureBufferFrames frames, so none is lost or fed twice on the way.
    EXPECT_EQ(input.pushFromThread(kQuietBuffer, 3), 3);
    EXPECT_EQ(current()->request()->framesAppended(), 3 * kCaptureBufferFrames);
    EXPECT_THAT(log.messages(), IsEmpty());
}

TEST_F(DictationTest, StartWhileListeningDoesNothing) {
    dictation->start();
    dictation->start();

    EXPECT_EQ(recognitionsStarted(), 1);
    // The second start must reach neither the recogniser nor the input; a restart would raise both
    // counts to 2 and add another "listening".
    EXPECT_EQ(input.startCount(), 1);
    EXPECT_THAT(takeEvents(), ElementsAre("listening"));
}

TEST_F(DictationTest, FinishWhileIdleDoesNothing) {
    for (Ending ending : {Ending::insert, Ending::cancel}) {
        dictation->finish(ending);
        // A second outlasts the wait for a final result, so a delivery wrongly scheduled by an
        // idle finish would have shown up in the events.
        loop.advance(Seconds(1));
    }
    // With no session there is nothing to watch. The pending count of 0 below shows that no timer
    // was left behind.
    dictation->finishWhenQuiet();

    EXPECT_THAT(events, IsEmpty());
    EXPECT_EQ(loop.pendingCount(), 0u);
    EXPECT_FALSE(dictation->isListening());
}

TEST_F(DictationTest, StartFailuresLogOneLineAndStayIdle) {
    struct Case {
        std::string name;
        std::string language;
        bool available;
        CaptureStart::Status capture;
        std::string reason;
        std::string logged;
        // True where a recognition already existed when the microphone failed and so has to be
        // cancelled. In the first two cases the start stops at the recogniser, and there is no
        // cancelled task to find.
        bool taskCancelled;
    };
    const std::vector<Case> cases = {
        {"no recogniser", "xx-XX", true, CaptureStart::Status::started, "",
         "speech recognition unavailable for xx-XX", false},
        {"not available", "en-US", false, CaptureStart::Status::started, "",
         "speech recognition unavailable for en-US", false},
        {"no input device", "en-US", true, CaptureStart::Status::noDevice, "",
         "no audio input device", true},
        {"capture fails", "en-US", true, CaptureStart::Status::failed, "Connection refused",
         "could not start microphone: Connection refused", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioInput failingInput;
        failingInput.failStarts(c.capture, c.reason);
        FakeSpeechRecognition languages;
        languages.install("en-US", c.available);
        // A separate dictation per case, with its own input and languages. The fixture's loop is
        // shared, which is why it is drained before the checks.
        auto subject = Dictation::create(std::make_shared<Microphone>(failingInput, loop),
                                         languages, c.language, loop, loop);
        bool called = false;
        subject->onListeningChange = [&](bool) { called = true; };
        LogCapture attempt;

        subject->start();
        // Lets queued work run first, so a late listening change or a second log line would be
        // caught as well.
        loop.runPending();

        EXPECT_FALSE(subject->isListening());
        EXPECT_FALSE(subject->hasSession());
        EXPECT_FALSE(called);
        EXPECT_FALSE(failingInput.isCapturing());
        EXPECT_THAT(attempt.messages(), ElementsAre(c.logged));
        auto recognizer = languages.recognizer(c.language);
        auto task = recognizer ? recognizer->lastRecognition() : nullptr;
        EXPECT_EQ(task != nullptr && task->isCancelled(), c.taskCancelled);
    }
}

TEST_F(DictationTest, MicrophoneFailureIsRetriedAtTheNextStart) {
    // The first start fails for want of a device and must leave no state that blocks the second.
    // Both attempts reach the input and the recogniser, hence the counts of 2, but only the second
    // reports "listening".
    input.failStarts(CaptureStart::Status::noDevice);
    dictation->start();
    input.succeedStarts();
    dictation->start();

    EXPECT_TRUE(dictation->isListening());
    EXPECT_EQ(input.startCount(), 2);
    EXPECT_EQ(recognitionsStarted(), 2);
    EXPECT_THAT(takeEvents(), ElementsAre("listening"));
}

TEST_F(DictationTest, ResultsFromTheRecognizerThreadReachTheMainThread) {
    dictation->start();
    takeEvents();

    current()->emitFromThread(RecognitionResult{"hello", false}, std::nullopt);
    EXPECT_THAT(events, IsEmpty()) << "results are handled on the main thread only";
    loop.runPending();
    // The same text as before is reported again: the expected list has "partial hello" twice.
    // Repeated captions are passed on, although the quiet watch does not count them as new words.
    current()->emitFromThread(RecognitionResult{"hello", false}, std::nullopt);
    current()->emitFromThread(RecognitionResult{"hello world", false}, std::nullopt);
    loop.runPending();

    EXPECT_THAT(takeEvents(), ElementsAre("partial hello", "partial hello", "partial hello world"));
}

// The caption and the inserted text are written by the formatter; only the
// final text ends its last sentence. The options in force at the start hold
// for the whole session.
TEST_F(DictationTest, FormattingWritesPartialAndFinalTextsAlike) {
    // Builds a piece of one segment lasting 0.4 s. The pauses passed below agree with the times:
    // "hello" ends at 0.9 and "there" starts at 1.6, which leaves 0.7.
    const auto piece = [](const std::string& text, double start, double pauseBefore) {
        return RecognizedPiece{text, {{text, start, start + 0.4, std::nullopt}}, pauseBefore};
    };
    for (bool punctuation : {true, false}) {
        SCOPED_TRACE(punctuation ? "automatic punctuation" : "without");
        dictation->setFormatting(FormatOptions{punctuation});
        dictation->start();
        // Switched to the opposite straight after the start. If the session read the options late,
        // the two expected texts would change places.
        dictation->setFormatting(FormatOptions{!punctuation});
        // The transcript has two words but the pieces cover just "hello". The caption must still
        // read "Hello there", so words without a piece are not dropped.
        current()->emit(RecognitionResult{"hello there", false, {piece("hello", 0.5, 0.5)}},
                        std::nullopt);
        // The 0.7 s pause before "there" becomes a full stop when punctuation is on and a plain
        // space when it is off. The spoken word "comma" turns into a sign and "i" into a capital
        // in both cases.
        current()->emit(RecognitionResult{"hello there comma i",
                                          true,
                                          {piece("hello", 0.5, 0.5), piece("there", 1.6, 0.7),
                                           piece("comma", 2.1, 0.1), piece("i", 2.6, 0.1)}},
                        std::nullopt);
        loop.runPending();
        dictation->finish(Ending::insert);
        EXPECT_THAT(takeEvents(),
                    ElementsAre("listening", "partial Hello there",
                                punctuation ? "partial Hello. There, I" : "partial Hello there, I",
                                "stopped",
                                punctuation ? "finish Hello. There, I." : "finish Hello there, I"));
    }
    // Without options the caption is the transcript as it came, blanks included. The finished text
    // is still trimmed, so " raw words " is delivered as "raw words".
    dictation->setFormatting(std::nullopt);
    dictation->start();
    current()->emitFinal(" raw words ");
    loop.runPending();
    dictation->finish(Ending::insert);
    EXPECT_THAT(takeEvents(),
                ElementsAre("listening", "partial  raw words ", "stopped", "finish raw words"));
}

TEST_F(DictationTest, FinishInsertWithFinalResultInDeliversAtOnce) {
    dictation->start();
    current()->emitFinal(" Hello world. ");
    loop.runPending();
    EXPECT_TRUE(dictation->isListening()) << "the final result does not end listening";

    // The final result is already in, so there is nothing to wait for: the text arrives inside
    // this call, with the loop not run in between, and no timer is left.
    dictation->finish(Ending::insert);

    EXPECT_FALSE(dictation->isListening());
    EXPECT_FALSE(dictation->hasSession());
    EXPECT_THAT(takeEvents(), ElementsAre("listening", "partial  Hello world. ", "stopped",
                                          "finish Hello world."));
    EXPECT_TRUE(current()->request()->audioEnded());
    EXPECT_FALSE(input.isCapturing());
    EXPECT_FALSE(current()->isCancelled());
    // After an insert the recognition is let go without being cancelled; cancelling is kept for
    // discarded sessions.
    EXPECT_TRUE(current()->isReleased());
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(DictationTest, FinalResultWithinTheGraceDeliversOnceAtTheFinalResult) {
    dictation->start();
    current()->emitPartial("hello");
    at(1.0);
    dictation->finish(Ending::insert);
    // Listening has stopped, but the session lives on until its text is delivered. hasSession()
    // and isListening() therefore differ during the grace.
    EXPECT_TRUE(dictation->hasSession());
    EXPECT_THAT(takeEvents(), ElementsAre("listening", "partial hello", "stopped"));

    at(1.3);
    current()->emitFinal("hello there");
    loop.runPending();
    EXPECT_THAT(takeEvents(), ElementsAre("finish hello there"));

    // Well past the grace that began at 1.0. Neither a leftover timer nor a second final result
    // may deliver the text again.
    at(3.0);
    current()->emitFinal("too late");
    loop.runPending();
    EXPECT_THAT(events, IsEmpty());
}

TEST_F(DictationTest, WithoutFinalResultTheLastPartialIsDeliveredAfterTheGrace) {
    dictation->start();
    current()->emitPartial("hello");
    at(1.0);
    dictation->finish(Ending::insert);
    // Still arriving for the session awaiting delivery: kept, but not shown.
    current()->emitPartial("hello again");
    // The grace runs from the finish at 1.0. Nothing has been delivered 0.55 s later, and the text
    // is there 0.65 s later, so its length lies between the two.
    at(1.55);
    EXPECT_THAT(takeEvents(), ElementsAre("listening", "partial hello", "stopped"));

    at(1.65);
    // The text is the newest one received, "hello again", even though that partial came after
    // listening stopped and was not shown.
    EXPECT_THAT(takeEvents(), ElementsAre("finish hello again"));
    EXPECT_FALSE(dictation->hasSession());
    EXPECT_FALSE(current()->isCancelled()) << "the task is released, not cancelled";
    EXPECT_TRUE(current()->isReleased());
}

TEST_F(DictationTest, EmptyOrBlankTextIsNeverDelivered) {
    for (std::string transcript : {"", " ", " \n\t\r\n ", "\n"}) {
        SCOPED_TRACE(::testing::PrintToString(transcript));
        dictation->start();
        current()->emitFinal(transcript);
        loop.runPending();
        dictation->finish(Ending::insert);
        // Relative to the current time, since the clock runs on from one transcript to the next.
        // One second outlasts the grace, so a delayed delivery would be seen too.
        at(loop.monotonicSeconds() + 1);
        EXPECT_FALSE(dictation->hasSession());
        for (const auto& event : takeEvents()) {
            // rfind with position 0 matches only at the start of the string, so this rejects
            // events beginning with "finish". Captions of blank text may still be recorded.
            EXPECT_NE(event.rfind("finish", 0), 0u) << event;
        }
    }
}

TEST_F(DictationTest, CancelDiscardsEvenAFinalResult) {
    dictation->start();
    current()->emitFinal("keep me out");
    loop.runPending();
    takeEvents();

    dictation->finish(Ending::cancel);
    // Passes the end of any grace: a cancelled session must not deliver later either, though its
    // final result had already arrived.
    at(2.0);

    EXPECT_THAT(takeEvents(), ElementsAre("stopped"));
    EXPECT_FALSE(dictation->hasSession());
    EXPECT_TRUE(current()->isCancelled());
    EXPECT_TRUE(current()->request()->audioEnded());
    EXPECT_FALSE(input.isCapturing());
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(DictationTest, FinishWhileAwaitingDeliveryChangesNothing) {
    dictation->start();
    current()->emitPartial("hello");
    at(0.5);
    dictation->finish(Ending::insert);
    // The first ending stands. A cancel during the grace does not discard the text, which still
    // arrives before 1.2 for the finish at 0.5.
    dictation->finish(Ending::cancel);
    at(1.2);

    EXPECT_THAT(takeEvents(), ElementsAre("listening", "partial hello", "stopped", "finish hello"));
}

TEST_F(DictationTest, ErrorWhileListeningKeepsListeningAndFinishDeliversAtOnce) {
    dictation->start();
    // Text and error come together. The text is kept and shown, and the microphone stays on until
    // someone finishes the session.
    current()->emit(RecognitionResult{"half a sentence", false}, std::string("network"));
    loop.runPending();
    EXPECT_TRUE(dictation->isListening());
    EXPECT_TRUE(input.isCapturing());

    // After an error the finish does not wait out the grace. The text is delivered within the
    // call, just as it is after a final result.
    dictation->finish(Ending::insert);

    EXPECT_THAT(takeEvents(), ElementsAre("listening", "partial half a sentence", "stopped",
                                          "finish half a sentence"));
    EXPECT_THAT(log.messages(), IsEmpty()) << "recognition errors are not logged";
}

TEST_F(DictationTest, ErrorWhileAwaitingDeliversTheTextSoFar) {
    dictation->start();
    current()->emitPartial("so far");
    loop.runPending();
    dictation->finish(Ending::insert);
    // The error ends the wait early: the text arrives without the clock moving, and the grace
    // timer is gone, as the pending count shows.
    current()->emitError();
    loop.runPending();

    EXPECT_THAT(takeEvents(),
                ElementsAre("listening", "partial so far", "stopped", "finish so far"));
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(DictationTest, StartDeliversTheWaitingTextFirstAndDropsItsLaterResults) {
    dictation->start();
    auto first = current();
    first->emitPartial("first");
    at(1.0);
    dictation->finish(Ending::insert);
    at(1.3);

    // Still within the grace that began at 1.0. The waiting text is handed over before the new
    // session reports "listening", so the two sessions' events do not mix.
    dictation->start();
    auto second = current();
    ASSERT_NE(first, second);
    EXPECT_THAT(takeEvents(),
                ElementsAre("listening", "partial first", "stopped", "finish first", "listening"));

    first->emitPartial("first, later");
    first->emitFinal("first, final");
    second->emitPartial("second");
    // Goes past the moment the first session's grace would have run out. A timer still alive would
    // deliver "first" a second time here.
    at(3.0);
    EXPECT_THAT(takeEvents(), ElementsAre("partial second"));
    EXPECT_TRUE(dictation->isListening());
}

TEST_F(DictationTest, MicrophoneStaysStoppedBetweenSessions) {
    for (int i = 0; i < 2; ++i) {
        dictation->start();
        EXPECT_TRUE(input.isCapturing());
        EXPECT_EQ(input.pushFromThread(kLoudBuffer, 1), 1);
        EXPECT_GT(mic->level(), 0.5f);
        // One round for each ending, since both must release the microphone before the call
        // returns. The level has to drop to 0 as well, although the last buffer was loud.
        dictation->finish(i == 0 ? Ending::insert : Ending::cancel);
        EXPECT_FALSE(input.isCapturing());
        EXPECT_EQ(mic->level(), 0.0f);
        // No audio may be appended once the request's audio has been ended.
        EXPECT_EQ(current()->request()->framesAfterEnd(), 0u);
    }
    EXPECT_EQ(input.stopCount(), 2);
}

// A microphone that fails to come up or goes away.

TEST_F(DictationTest, LostMicrophoneEndsTheSessionInsertsTheWordsAndTheNextStartWorks) {
    struct Case {
        std::string name;
        bool watchingForQuiet;
        // Decides the order of the last two events. With a final result in, the text is delivered
        // as the session ends and the failure is told after it. With partial text the session
        // waits out the grace, so the failure is told first.
        bool finalResultIn;
        std::vector<std::string> events;
    };
    const std::string told = "microphone failed: Connection terminated";
    const std::vector<Case> cases = {
        {"tap, partial text only",
         true,
         false,
         {"listening", "partial hello there", "stopped", told, "finish hello there"}},
        {"tap, final result in",
         true,
         true,
         {"listening", "partial hello there", "stopped", "finish hello there", told}},
        {"held key",
         false,
         false,
         {"listening", "partial hello there", "stopped", told, "finish hello there"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture attempt;
        // The clock is not reset between cases, so their times count from here.
        const double t0 = loop.monotonicSeconds();
        dictation->start();
        if (c.watchingForQuiet) {
            dictation->finishWhenQuiet();
        }
        auto lost = current();
        if (c.finalResultIn) {
            lost->emitFinal("hello there");
        } else {
            lost->emitPartial("hello there");
        }
        // The user is speaking when the microphone goes: the last level is
        // loud.
        at(t0 + 1.0);
        input.pushFromThread(kLoudBuffer, 1);
        ASSERT_TRUE(input.failFromThread({CaptureFailure::Kind::lost, "Connection terminated"}));
        loop.runPending();

        EXPECT_FALSE(dictation->isListening());
        EXPECT_TRUE(lost->request()->audioEnded());
        EXPECT_FALSE(input.isCapturing());
        EXPECT_THAT(attempt.messages(), ElementsAre("microphone lost: Connection terminated"));
        // 0.7 s after the loss, which is past the grace, so the text from a partial has been
        // delivered as well.
        at(t0 + 1.7);
        EXPECT_EQ(takeEvents(), c.events);
        EXPECT_FALSE(dictation->hasSession());

        // Once a source is there again, dictation works as before.
        int starts = input.startCount();
        dictation->start();
        EXPECT_TRUE(dictation->isListening());
        EXPECT_EQ(input.startCount(), starts + 1) << "a new capture";
        EXPECT_EQ(input.pushFromThread(kQuietBuffer, 2), 2);
        // Both buffers reach the new session's request, which shows that the feed was connected
        // again and not left on the lost capture.
        EXPECT_EQ(current()->request()->buffersAppended(), 2);
        dictation->finish(Ending::cancel);
        takeEvents();
    }
}

TEST_F(DictationTest, MicrophoneThatNeverComesUpEndsTheSessionItStarted) {
    struct Case {
        // The event carries the reason in every case, but the log does not: for noDevice it reads
        // "no audio input device" and "Connection refused" appears in the callback alone.
        CaptureFailure failure;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {{CaptureFailure::Kind::noDevice, "Connection refused"}, "no audio input device"},
        {{CaptureFailure::Kind::failed, "Timeout"}, "could not start microphone: Timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        LogCapture attempt;
        dictation->start();
        dictation->finishWhenQuiet();
        // The recogniser heard nothing: there was no audio.
        at(loop.monotonicSeconds() + 3.0);
        EXPECT_TRUE(dictation->isListening()) << "listening begins at once";
        ASSERT_TRUE(input.failFromThread(c.failure));
        loop.runPending();

        EXPECT_FALSE(dictation->isListening());
        EXPECT_THAT(takeEvents(),
                    ElementsAre("listening", "stopped", "microphone failed: " + c.failure.reason));
        EXPECT_THAT(attempt.messages(), ElementsAre(c.logged));
        // Long enough for both the grace and the eight-second limit to pass, so a watch or
        // delivery left over would have acted by now.
        at(loop.monotonicSeconds() + 10.0);
        EXPECT_THAT(takeEvents(), IsEmpty()) << "nothing heard, nothing inserted";
        EXPECT_FALSE(dictation->hasSession());
        EXPECT_EQ(loop.pendingCount(), 0u);
    }
}

TEST_F(DictationTest, AFailureOfAnEndedSessionsMicrophoneChangesNothing) {
    dictation->start();
    ASSERT_TRUE(input.failFromThread({CaptureFailure::Kind::lost, "Connection terminated"}));
    // Escape before the report reaches the main thread; then a new session.
    dictation->finish(Ending::cancel);
    // The first capture's failure is still queued when the second begins. It must be matched to
    // the session it came from, or it would stop the new one, log a line and report a failure.
    dictation->start();
    loop.runPending();

    EXPECT_TRUE(dictation->isListening());
    EXPECT_TRUE(input.isCapturing());
    EXPECT_THAT(takeEvents(), ElementsAre("listening", "stopped", "listening"));
    EXPECT_THAT(log.messages(), IsEmpty());
}

// The quiet watch.

TEST_F(DictationTest, NothingRecognisedIsCancelledEightSecondsAfterStartHoweverLoud) {
    dictation->start();
    dictation->finishWhenQuiet();
    // Loud buffers about every 0.2 s until just before the limit. Sound delays the end only once
    // words have been recognised; before that the eight seconds run regardless.
    for (double t = 0.1; t < 7.9; t += 0.2) {
        at(t);
        input.push(kLoudBuffer);
    }
    at(7.95);
    EXPECT_TRUE(dictation->isListening());

    at(8.25);
    EXPECT_FALSE(dictation->isListening());
    EXPECT_FALSE(dictation->hasSession());
    // With no words there is nothing to insert, so the session is cancelled outright and does not
    // wait for a final result.
    EXPECT_TRUE(current()->isCancelled());
    EXPECT_THAT(takeEvents(), ElementsAre("listening", "stopped"));
    EXPECT_EQ(loop.pendingCount(), 0u) << "the quiet watch stops with listening";
}

TEST_F(DictationTest, TwoSecondsOfQuietAfterTheLastWordsInsert) {
    dictation->start();
    dictation->finishWhenQuiet();
    at(1.0);
    current()->emitPartial("hello");
    at(2.5);
    current()->emitPartial("hello");  // unchanged: not activity
    // The two seconds count from the new words at 1.0 and so end at 3.0. Had the repeat at 2.5
    // counted, listening would last until 4.5 and the check at 3.25 would fail.
    at(2.95);
    EXPECT_TRUE(dictation->isListening());

    at(3.25);
    EXPECT_FALSE(dictation->isListening());
    EXPECT_TRUE(dictation->hasSession()) << "awaiting the final result";
    current()->emitFinal("hello.");
    loop.runPending();
    EXPECT_THAT(takeEvents(), ElementsAre("listening", "partial hello", "partial hello", "stopped",
                                          "finish hello."));
}

TEST_F(DictationTest, NewWordsPushTheEndBack) {
    dictation->start();
    dictation->finishWhenQuiet();
    at(1.0);
    current()->emitPartial("hello");
    at(2.5);
    current()->emitPartial("hello world");
    // Changed text at 2.5 moves the end from 3.0 to 4.5, and the two checks lie on either side of
    // it.
    at(4.45);
    EXPECT_TRUE(dictation->isListening());
    at(4.75);
    EXPECT_FALSE(dictation->isListening());
}

TEST_F(DictationTest, LoudAudioPushesTheEndBack) {
    dictation->start();
    dictation->finishWhenQuiet();
    at(1.0);
    current()->emitPartial("hello");
    at(2.9);  // 1.9 s after the last new words
    input.pushFromThread(kLoudBuffer, 1);
    at(3.1);  // the check at 3.0 heard it
    // Replaces the loud level with a quiet one, so later checks hear silence. The loudness heard
    // at 3.0 moves the end to about 5.0, between the checks at 4.9 and 5.35.
    input.pushFromThread(kQuietBuffer, 1);

    at(4.9);
    EXPECT_TRUE(dictation->isListening());
    at(5.35);
    EXPECT_FALSE(dictation->isListening());
    at(6.0);
    EXPECT_THAT(takeEvents(), ElementsAre("listening", "partial hello", "stopped", "finish hello"));
}

TEST_F(DictationTest, FinishWhenQuietAgainRestartsTheOneWatch) {
    dictation->start();
    dictation->finishWhenQuiet();
    at(0.1);
    dictation->finishWhenQuiet();
    // One timer, not two: the second call replaces the first watch. Two watches would keep
    // checking at the old moments as well.
    EXPECT_EQ(loop.pendingCount(), 1u);
    at(8.05);
    EXPECT_TRUE(dictation->isListening()) << "the restarted watch checks at 8.1, not 8.0";
    at(8.15);
    EXPECT_FALSE(dictation->isListening());
}

TEST_F(DictationTest, QuietWatchEndsWithAnExplicitFinish) {
    dictation->start();
    dictation->finishWhenQuiet();
    at(1.0);
    dictation->finish(Ending::cancel);
    EXPECT_EQ(loop.pendingCount(), 0u);
    dictation->start();
    // Nineteen seconds of silence in the new session. Had the cancelled session's watch carried
    // over, the eight-second limit would have ended it.
    at(20.0);
    EXPECT_TRUE(dictation->isListening()) << "a new session is not watched until asked";
}

// Language and lifetime.

TEST_F(DictationTest, SetLanguageAppliesFromTheNextStart) {
    dictation->start();
    // Kept for the rest of the test, so that results can still be sent to the running English
    // session after the language has changed.
    auto english = current();
    dictation->setLanguage("de-DE");

    english->emitPartial("still english");
    loop.runPending();
    EXPECT_TRUE(dictation->isListening());
    // The change alone starts nothing in German. The English session keeps its recogniser until it
    // has delivered its text.
    EXPECT_EQ(recognitionsStarted("de-DE"), 0);
    dictation->finish(Ending::insert);
    at(1.0);
    EXPECT_THAT(takeEvents(), ElementsAre("listening", "partial still english", "stopped",
                                          "finish still english"));

    dictation->start();
    EXPECT_EQ(recognitionsStarted("de-DE"), 1);
    EXPECT_EQ(recognitionsStarted("en-US"), 1);
}

TEST_F(DictationTest, AfterAnUnsupportedLanguageEveryStartLogsUnavailableByName) {
    dictation->setLanguage("tlh-001");
    // Each start tries again and logs its own line, so two starts give two "unavailable" lines
    // after the single one from setLanguage.
    dictation->start();
    dictation->start();

    EXPECT_FALSE(dictation->isListening());
    EXPECT_FALSE(dictation->hasUsableLanguage());
    EXPECT_THAT(events, IsEmpty());
    EXPECT_THAT(log.messages(), ElementsAre("no speech model installed for tlh-001",
                                            "speech recognition unavailable for tlh-001",
                                            "speech recognition unavailable for tlh-001"));
}

TEST_F(DictationTest, EveryLanguageSetIsReportedUsableOrNotOnTheMainThread) {
    // Installed but not available: a recogniser exists, so whether it is usable is reported
    // through the loop and not within setLanguage.
    recognition.install("fr-FR", /*available=*/false);
    std::vector<std::string> loaded;
    dictation->onLanguageLoaded = [&](const std::string& identifier, bool usable) {
        loaded.push_back(identifier + (usable ? " usable" : " unusable"));
    };
    dictation->setLanguage("tlh-001");  // not installed: known at once
    EXPECT_THAT(loaded, ElementsAre("tlh-001 unusable"));
    dictation->setLanguage("fr-FR");  // installed but broken: once it has loaded
    dictation->setLanguage("de-DE");
    // Neither French nor German has been answered yet; the one entry is still the language that is
    // not installed.
    EXPECT_EQ(loaded.size(), 1u);
    loop.runPending();
    // The answer about French came after German was chosen: it no longer counts.
    EXPECT_THAT(loaded, ElementsAre("tlh-001 unusable", "de-DE usable"));
    EXPECT_TRUE(dictation->hasUsableLanguage());
}

TEST_F(DictationTest, StartWithoutRecognizerLeavesTheWaitingTextScheduled) {
    dictation->start();
    current()->emitPartial("waiting");
    at(1.0);
    dictation->finish(Ending::insert);
    dictation->setLanguage("xx-XX");
    at(1.2);
    // Fails for lack of a recogniser, so it leaves the waiting session alone. A start that
    // succeeds would deliver the text at once; here the grace begun at 1.0 runs on and delivers it
    // by 1.65.
    dictation->start();
    EXPECT_TRUE(dictation->hasSession());
    EXPECT_THAT(takeEvents(), ElementsAre("listening", "partial waiting", "stopped"));

    at(1.65);
    EXPECT_THAT(takeEvents(), ElementsAre("finish waiting"));
}

TEST_F(DictationTest, LateResultsAndTimersOfAGoneDictationDoNothing) {
    dictation->start();
    dictation->finishWhenQuiet();
    // Hides the fixture's member of the same name. The pointer keeps the recognition alive, so it
    // can still emit around the end of the dictation.
    auto recognition = current();
    recognition->emitPartial("hello");
    loop.runPending();
    dictation->finish(Ending::insert);
    recognition->emitFromThread(RecognitionResult{"hello", true}, std::nullopt);
    // Goes away with a final result queued and a grace timer set. Neither may call back into it,
    // so the expected events end at "stopped" and the waiting text is not delivered.
    dictation.reset();

    loop.runPending();
    at(10.0);
    EXPECT_THAT(events, ElementsAre("listening", "partial hello", "stopped"));
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(DictationPermissionTest, LogsAnythingButAuthorised) {
    // Of the four status values tried, 3 is the one that logs nothing; the others put their number
    // in the message. The request needs no Dictation object, so this test does without the
    // fixture.
    struct Case {
        int status;
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases = {
        {0, {"speech recognition not authorized (0)"}},
        {1, {"speech recognition not authorized (1)"}},
        {2, {"speech recognition not authorized (2)"}},
        {3, {}},
    };
    for (const auto& c : cases) {
        FakeSpeechRecognition recognition;
        recognition.setAuthorizationStatus(c.status);
        // Created anew for each status, so a line from one case cannot count towards the next.
        LogCapture log;
        Dictation::requestPermission(recognition);
        EXPECT_EQ(log.messages(), c.logged) << "status " << c.status;
    }
}

}  // namespace
}  // namespace murmel
