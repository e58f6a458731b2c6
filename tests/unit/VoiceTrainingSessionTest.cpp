/*
 * Plays whole voice trainings through VoiceTrainingSession with fakes on every side of it, and
 * checks at the end that WAVE audio survives writing and reading. Window callbacks stand for the
 * user, pushed buffers for the microphone, and an adaptation ends when a test finishes, cancels or
 * drops it. Time passes when a test advances the virtual loop, so whatever the session does on its
 * level interval shows after such a step. A test opens a language, records sentence by sentence,
 * and after the last accepted one finds the session adapting without a further command.
 */
#include "voice/VoiceTrainingSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeTrainingWindow.h"
#include "platform/fake/FakeVoiceTraining.h"
#include "platform/fake/VirtualRunLoop.h"
#include "voice/WaveAudio.h"

namespace murmel {
namespace {

using Stage = VoiceTrainingSession::Stage;
using Outcome = VoiceAdaptationResult::Outcome;
using ::testing::HasSubstr;

constexpr const char* kLanguage = "en-US";

// Buffers of a 200 Hz tone standing in for a voice, `seconds` long.
std::vector<std::vector<float>> voice(double seconds, float amplitude = 0.3f) {
    std::vector<std::vector<float>> buffers;
    // The cast drops a fraction of a frame, so the buffers together hold exactly this many frames.
    const auto frames = static_cast<std::size_t>(seconds * kCaptureSampleRate);
    std::size_t done = 0;
    while (done < frames) {
        // The last buffer takes what is left and may be shorter than the others.
        std::vector<float> buffer(std::min(kCaptureBufferFrames, frames - done));
        // `done` counts on across buffers while `i` starts again, so the sine runs on without a
        // jump where two buffers meet.
        for (std::size_t i = 0; i < buffer.size(); ++i, ++done) {
            buffer[i] = amplitude *
                        static_cast<float>(std::sin(2 * M_PI * 200 * done / kCaptureSampleRate));
        }
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

// Each test gets a fresh session that knows eight sentences for one language and has not been
// opened yet.
struct TrainingTest : ::testing::Test {
    TrainingTest() {
        // The sentences must be known before a test calls open, which refuses a language with too
        // few.
        training.setSentences(kLanguage, sentences);
        session.onVoiceChanged = [this](const std::string& language) {
            changed.push_back(language);
        };
    }

    // Records the sentence shown: Space, the audio, Space.
    void read(const std::vector<std::vector<float>>& buffers) {
        window.onRecord();
        for (const auto& buffer : buffers) {
            // A failed assertion leaves only this helper, so the closing Space below is then not
            // sent and the test itself goes on.
            ASSERT_TRUE(audio.push(buffer));
        }
        window.onRecord();
    }
    // Valid only from the first sentence of a freshly opened training: it makes one accepted
    // recording per sentence, and the last one starts the adaptation.
    void readAll() {
        for (std::size_t i = 0; i < sentences.size(); ++i) {
            read(voice(2.0));
        }
    }

    // The count matters: the tests expect "of 8" in the headings and a split into six adapting and
    // two held back.
    std::vector<std::string> sentences{
        "The train leaves at seven.",    "Please call me back tomorrow.",
        "We walked along the river.",    "Open the window a little.",
        "She reads a book every week.",  "My brother plays the guitar.",
        "It might rain this afternoon.", "Turn left at the next corner."};
    VirtualRunLoop loop;
    FakeAudioInput audio;
    FakeVoiceTraining training;
    FakeTrainingWindow window;
    // Declared after the four fakes it is given, so it is built after them and destroyed before
    // them.
    VoiceTrainingSession session{loop, audio, training, window};
    // The languages onVoiceChanged reported, in order; it stays empty unless an adapted model was
    // kept.
    std::vector<std::string> changed;
};

TEST_F(TrainingTest, ReadsEverySentenceThenAdaptsAndTellsTheResult) {
    EXPECT_TRUE(session.canTrain(kLanguage));
    ASSERT_TRUE(session.open(kLanguage));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.view().heading, "Sentence 1 of 8");
    EXPECT_EQ(window.view().sentence, sentences[0]);
    EXPECT_TRUE(window.view().canRecord);
    EXPECT_FALSE(window.view().canRedo);

    window.onRecord();
    EXPECT_EQ(session.stage(), Stage::recording);
    EXPECT_TRUE(window.view().isRecording);
    EXPECT_TRUE(audio.isCapturing());
    for (const auto& buffer : voice(2.0)) {
        audio.push(buffer);
    }
    // The level reaches the window on an interval, so virtual time has to pass before the meter
    // shows anything.
    loop.advance(VoiceTrainingSession::kLevelInterval);
    // Has to stop the test when empty, because back() below needs at least one level.
    ASSERT_FALSE(window.levels().empty());
    EXPECT_GT(window.levels().back(), 0.5f);  // the meter follows the voice
    window.onRecord();
    EXPECT_FALSE(audio.isCapturing());
    EXPECT_EQ(window.view().heading, "Sentence 2 of 8");
    EXPECT_TRUE(window.view().canRedo);

    // Starts at 1 because the first sentence was recorded step by step above.
    for (std::size_t i = 1; i < sentences.size(); ++i) {
        read(voice(2.0));
    }
    EXPECT_EQ(session.stage(), Stage::adapting);
    ASSERT_NE(training.running(), nullptr);
    // All eight recordings are handed over, the held-back ones included; the session does not sort
    // them out itself.
    ASSERT_EQ(training.given().size(), sentences.size());
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        EXPECT_EQ(training.given()[i].text, sentences[i]);
        // The length is compared in samples, with up to 1024 of difference allowed either way.
        EXPECT_NEAR(training.given()[i].samples.size(), 2.0 * kCaptureSampleRate, 1024);
    }
    EXPECT_THAT(window.view().message, HasSubstr("6 sentences adapt the model; 2 are held back"));
    EXPECT_FALSE(window.view().canRecord);

    training.running()->progress(3, 5, "Gathering statistics");
    // Step 3 of 5 counts as two steps done: (3 - 1) / 5 = 0.4.
    EXPECT_EQ(window.view().progress, 0.4);
    EXPECT_EQ(window.view().message, "Gathering statistics\u2026");
    EXPECT_TRUE(changed.empty());

    // The counts are errors of the standard model, errors of the adapted model and words tested,
    // so the message below tells 20 - 6 = 14.
    training.running()->finish({Outcome::adaptedKept, {20, 6, 40}, {}});
    EXPECT_EQ(session.stage(), Stage::over);
    EXPECT_EQ(window.view().message, "Murmel now makes 14 fewer mistakes on your test sentences.");
    EXPECT_TRUE(window.view().isOver);
    EXPECT_FALSE(window.view().progress);
    EXPECT_EQ(changed, std::vector<std::string>{kLanguage});

    // The same callback that cancels a running adaptation closes the window once the training is
    // over.
    window.onCancel();  // "Close"
    EXPECT_EQ(session.stage(), Stage::closed);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(TrainingTest, EveryEndOfTheAdaptationIsToldAndOnlyAKeptModelChangesTheVoice) {
    const struct {
        VoiceAdaptationResult result;
        const char* message;
    } cases[] = {
        {{Outcome::standardKept, {5, 5, 40}, {}},
         "Your voice is already recognised well; the standard model was kept."},
        {{Outcome::failed, {}, "bw ended with status 1"},
         "The training did not work: bw ended with status 1. Nothing was changed."},
        {{Outcome::cancelled, {}, {}}, "The training was cancelled. Nothing was changed."},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(session.open(kLanguage));
        readAll();
        ASSERT_NE(training.running(), nullptr);
        training.running()->finish(c.result);
        EXPECT_EQ(window.view().message, c.message);
        EXPECT_TRUE(window.view().isOver);
        // Back to closed, so that the next case opens a new training from its first sentence.
        session.close();
    }
    // Looked at after all three cases, so a report from any one of them would fail here.
    EXPECT_TRUE(changed.empty());
}

TEST_F(TrainingTest, RefusesUnusableRecordingsWithTheReasonAndKeepsTheSentence) {
    // The amplitudes are on a scale where 1.0 is full, so 1.5 goes beyond it, and 0.0 gives
    // buffers of the right length without sound.
    const struct {
        const char* name;
        std::vector<std::vector<float>> buffers;
        const char* reason;
    } cases[] = {
        {"silent", voice(2.0, 0.0f), "Nothing could be heard"},
        {"clipped", voice(2.0, 1.5f), "too loud and distorted"},
        {"too short", voice(0.3), "too short for the sentence"},
    };
    ASSERT_TRUE(session.open(kLanguage));
    // One accepted sentence first: the heading then shows that a refusal neither moves on to
    // sentence 3 nor falls back to 1.
    read(voice(2.0));
    for (const auto& c : cases) {
        read(c.buffers);
        EXPECT_EQ(session.stage(), Stage::reading) << c.name;
        EXPECT_THAT(window.view().message, HasSubstr(c.reason)) << c.name;
        EXPECT_EQ(window.view().heading, "Sentence 2 of 8") << c.name;
    }
    read(voice(2.0));
    EXPECT_EQ(window.view().heading, "Sentence 3 of 8");
}

TEST_F(TrainingTest, ARecordingThatRunsTooLongStopsByItselfAndIsRefused) {
    ASSERT_TRUE(session.open(kLanguage));
    window.onRecord();
    // One second more than the limit, and no second Space: the session has to end the recording
    // itself.
    for (const auto& buffer : voice(VoiceTrainingSession::kLongestRecording.count() + 1)) {
        audio.push(buffer);
    }
    loop.advance(VoiceTrainingSession::kLevelInterval);
    EXPECT_EQ(session.stage(), Stage::reading);
    EXPECT_FALSE(audio.isCapturing());
    EXPECT_THAT(window.view().message, HasSubstr("ran too long"));
    EXPECT_EQ(window.view().heading, "Sentence 1 of 8");
}

TEST_F(TrainingTest, RedoTakesBackTheLatestAcceptedRecording) {
    ASSERT_TRUE(session.open(kLanguage));
    window.onRedo();  // nothing to take back yet
    EXPECT_EQ(window.view().heading, "Sentence 1 of 8");
    read(voice(2.0));
    read(voice(2.0));
    // Two recordings are accepted, so sentence 3 is showing; redo drops the second and shows
    // sentence 2 again.
    window.onRedo();
    EXPECT_EQ(window.view().heading, "Sentence 2 of 8");
    EXPECT_EQ(window.view().sentence, sentences[1]);
    EXPECT_THAT(window.view().message, HasSubstr("Read this sentence again"));
    window.onRecord();
    window.onRedo();  // not while recording
    EXPECT_EQ(session.stage(), Stage::recording);
    // Half a second longer than the others, so that the length checked at the end tells the new
    // recording from the one taken back.
    for (const auto& buffer : voice(2.5)) {
        audio.push(buffer);
    }
    window.onRecord();
    for (std::size_t i = 2; i < sentences.size(); ++i) {
        read(voice(2.0));
    }
    ASSERT_EQ(training.given().size(), sentences.size());
    EXPECT_NEAR(training.given()[1].samples.size(), 2.5 * kCaptureSampleRate, 1024);
}

TEST_F(TrainingTest, CancelStopsTheAdaptationAndClosingDropsIt) {
    ASSERT_TRUE(session.open(kLanguage));
    readAll();
    // Cancelling during the adaptation ends the training but leaves the window open to tell so.
    window.onCancel();
    EXPECT_EQ(training.cancels(), 1);
    EXPECT_EQ(session.stage(), Stage::over);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.view().message, "The training was cancelled. Nothing was changed.");
    session.close();

    ASSERT_TRUE(session.open(kLanguage));
    EXPECT_EQ(window.view().heading, "Sentence 1 of 8");  // a new training from the start
    readAll();
    // Closing the window instead goes straight to closed, and the adaptation is dropped rather
    // than cancelled.
    window.closeByUser();
    EXPECT_EQ(session.stage(), Stage::closed);
    EXPECT_EQ(training.dropped(), 1);
    EXPECT_TRUE(changed.empty());
}

TEST_F(TrainingTest, ClosingWhileRecordingStopsTheMicrophone) {
    ASSERT_TRUE(session.open(kLanguage));
    window.onRecord();
    // Unlike during the adaptation, cancelling here closes the window at once, with no result to
    // tell.
    window.onCancel();
    EXPECT_EQ(session.stage(), Stage::closed);
    EXPECT_FALSE(audio.isCapturing());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(TrainingTest, OpeningAgainOnlyBringsTheRunningTrainingToTheFront) {
    ASSERT_TRUE(session.open(kLanguage));
    read(voice(2.0));
    ASSERT_TRUE(session.open(kLanguage));
    // Shown once per open, while the heading below proves that the recording already made was
    // kept.
    EXPECT_EQ(window.showCount(), 2);
    EXPECT_EQ(window.view().heading, "Sentence 2 of 8");
}

TEST_F(TrainingTest, ALanguageWithoutEnoughSentencesCannotBeTrained) {
    // Two sentences are too few, and "fr-FR" below has none set at all; both are refused.
    training.setSentences("de-DE", {"Ein Satz.", "Noch ein Satz."});
    EXPECT_FALSE(session.canTrain("de-DE"));
    EXPECT_FALSE(session.canTrain("fr-FR"));
    EXPECT_FALSE(session.open("de-DE"));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(TrainingTest, AMicrophoneThatFailsIsToldAndTheSentenceCanBeReadAgain) {
    ASSERT_TRUE(session.open(kLanguage));
    // A start that fails is told within onRecord itself, so no time has to pass before the checks.
    audio.failStarts(CaptureStart::Status::noDevice);
    window.onRecord();
    EXPECT_EQ(session.stage(), Stage::reading);
    EXPECT_THAT(window.view().message, HasSubstr("No microphone was found"));

    audio.succeedStarts();
    window.onRecord();
    // A failure in the middle of a recording comes from another thread and is seen only after the
    // loop has advanced.
    ASSERT_TRUE(audio.failFromThread({CaptureFailure::Kind::lost, "the device went away"}));
    loop.advance(VoiceTrainingSession::kLevelInterval);
    EXPECT_EQ(session.stage(), Stage::reading);
    EXPECT_THAT(window.view().message, HasSubstr("the device went away"));
    EXPECT_FALSE(audio.isCapturing());
    read(voice(2.0));
    EXPECT_EQ(window.view().heading, "Sentence 2 of 8");
}

}  // namespace
}  // namespace murmel

namespace murmel {
namespace {

TEST(WaveAudioWritingTest, WrittenSamplesReadBackUnchanged) {
    WaveAudio written;
    written.sampleRate = 16000;
    written.channels = 1;
    // Holds both ends of the 16-bit range and a value either side of zero, where a wrong sign or
    // byte order would show.
    written.samples = {0, 1, -1, 32767, -32768, 1234};
    const std::string bytes = written.bytes();
    // A 44-byte header and two bytes per sample: six samples give 56 bytes.
    EXPECT_EQ(bytes.size(), 44 + 2 * written.samples.size());
    const WaveAudio read = WaveAudio::parse(bytes);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.sampleRate, 16000);
    EXPECT_EQ(read.channels, 1);
    EXPECT_EQ(read.samples, written.samples);
}

}  // namespace
}  // namespace murmel
