// The controller's part in training the recogniser to the user's voice: the
// menu's two entries, and the recogniser following a changed voice once no
// dictation runs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/AppDelegate.h"
#include "support/FakePlatform.h"
#include "support/LogCapture.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using Outcome = VoiceAdaptationResult::Outcome;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::uint16_t kRightCommand = 54;
constexpr const char* kTrain = "Train to My Voice\u2026";
constexpr const char* kStandard = "Use Standard Voice Model";

// Runs the whole controller on the fake platform it inherits from, so the tests reach the fakes as
// their own members.
class VoiceTrainingWiringTest : public ::testing::Test, protected FakePlatform {
protected:
    VoiceTrainingWiringTest() {
        speech.install("en-US");
        speech.install("de-DE");
        // Only English gets sentences, eight equal ones since just their number matters here;
        // German is installed but cannot be trained.
        voiceTraining.setSentences("en-US",
                                   std::vector<std::string>(8, "The train leaves at seven."));
    }
    // Kept out of the constructor so that a test can first add a voice or make forgetting fail.
    void launch() {
        app = std::make_unique<AppDelegate>(platform());
        app->applicationDidFinishLaunching();
        loop.runPending();
    }
    bool offers(const char* title) {
        // Opened anew on each call, so a test can ask before and after a change.
        statusItem.open();
        return statusItem.find({title}) != nullptr;
    }
    // Reads every sentence of the open training; the adaptation then runs.
    void readEverySentence() {
        std::vector<float> tone(kCaptureBufferFrames);
        for (std::size_t i = 0; i < tone.size(); ++i) {
            tone[i] = 0.3f * static_cast<float>(std::sin(0.08 * static_cast<double>(i)));
        }
        // Ends when the last accepted recording takes the session out of reading. A refused one
        // would leave the stage as it is and repeat for ever, so the tone has to be loud and long
        // enough to pass the recording check.
        while (app->voiceTraining()->stage() == VoiceTrainingSession::Stage::reading) {
            trainingWindow.onRecord();
            for (int buffer = 0; buffer < 32; ++buffer) {
                audio.push(tone);
            }
            trainingWindow.onRecord();
        }
        ASSERT_NE(voiceTraining.running(), nullptr);
    }
    // The recogniser the dictation uses was made afresh since `made`.
    bool reloadedSince(int made) const { return speech.recognizersMade() > made; }

    // Null until launch, and destroyed before the inherited fakes it works with.
    std::unique_ptr<AppDelegate> app;
};

TEST_F(VoiceTrainingWiringTest,
       TheMenuOffersTrainingForALanguageWithSentencesAndForgettingOnceTrained) {
    launch();
    EXPECT_TRUE(offers(kTrain));
    EXPECT_FALSE(offers(kStandard));
    ASSERT_TRUE(statusItem.choose({kTrain}));
    EXPECT_TRUE(trainingWindow.isVisible());
    EXPECT_EQ(trainingWindow.view().heading, "Sentence 1 of 8");
    app->voiceTraining()->close();

    voiceTraining.addVoice("en-US");
    EXPECT_TRUE(offers(kStandard));
    // The offers follow the chosen language: the voice added above belongs to English and does not
    // count for German.
    ASSERT_TRUE(statusItem.choose({"Language", "Deutsch"}));
    EXPECT_FALSE(offers(kTrain));     // no sentences for it
    EXPECT_FALSE(offers(kStandard));  // and no voice
}

TEST_F(VoiceTrainingWiringTest, AKeptAdaptationReloadsTheRecogniserAtOnceWhenNoDictationRuns) {
    launch();
    ASSERT_TRUE(statusItem.choose({kTrain}));
    readEverySentence();
    // Taken just before the adaptation ends, so that recognisers made at launch do not count as a
    // reload.
    const int made = speech.recognizersMade();
    voiceTraining.running()->finish({Outcome::adaptedKept, {12, 4, 60}, {}});
    loop.runPending();
    // Exactly one reload, for the trained language.
    EXPECT_THAT(speech.reloads(), ElementsAre("en-US"));
    EXPECT_TRUE(reloadedSince(made));
    EXPECT_EQ(speech.lastRecognizer()->localeIdentifier(), "en-US");
    EXPECT_TRUE(offers(kStandard));
}

TEST_F(VoiceTrainingWiringTest, TheRecogniserWaitsForTheDictationInProgressToEnd) {
    launch();
    ASSERT_TRUE(statusItem.choose({kTrain}));
    readEverySentence();
    keyboard.keyDown(kRightCommand);  // a held dictation
    loop.runPending();
    loop.advance(1s);
    // The case means something only if the dictation is really running when the adaptation ends.
    ASSERT_TRUE(app->dictation().isListening());
    const int made = speech.recognizersMade();

    // The voice changes in the middle of the dictation; the reload has to be remembered until that
    // ends.
    voiceTraining.running()->finish({Outcome::adaptedKept, {12, 4, 60}, {}});
    loop.runPending();
    EXPECT_FALSE(reloadedSince(made));  // the dictation keeps its model

    keyboard.keyUp(kRightCommand);
    loop.runPending();
    loop.advance(1s);  // the final result's grace period
    // The session outlives the key's release until its final result, so its end, not the release,
    // is what the reload waits for.
    ASSERT_FALSE(app->dictation().hasSession());
    EXPECT_TRUE(reloadedSince(made));
    const int afterReload = speech.recognizersMade();
    // More time passes to show that the remembered reload is used up by the first one.
    loop.advance(5s);
    EXPECT_EQ(speech.recognizersMade(), afterReload);  // once
}

TEST_F(VoiceTrainingWiringTest, AStandardModelKeptOrACancelledTrainingReloadsNothing) {
    launch();
    for (Outcome outcome : {Outcome::standardKept, Outcome::cancelled, Outcome::failed}) {
        ASSERT_TRUE(statusItem.choose({kTrain}));
        readEverySentence();
        // The same counts and text go with every outcome, so the outcome alone decides that
        // nothing reloads.
        voiceTraining.running()->finish({outcome, {3, 3, 60}, "bw failed"});
        loop.runPending();
        app->voiceTraining()->close();
    }
    // Covers all three rounds together.
    EXPECT_THAT(speech.reloads(), IsEmpty());
}

TEST_F(VoiceTrainingWiringTest, UsingTheStandardModelForgetsTheVoiceAndReloads) {
    voiceTraining.addVoice("en-US");
    launch();
    // Counted after launch, which may already have made a recogniser.
    const int made = speech.recognizersMade();
    ASSERT_TRUE(statusItem.choose({kStandard}));
    loop.runPending();
    EXPECT_FALSE(voiceTraining.hasVoice("en-US"));
    EXPECT_THAT(speech.reloads(), ElementsAre("en-US"));
    EXPECT_TRUE(reloadedSince(made));
    // With the voice forgotten there is nothing left to return from, so the entry goes.
    EXPECT_FALSE(offers(kStandard));
}

TEST_F(VoiceTrainingWiringTest, AVoiceThatCannotBeForgottenIsToldAndNothingReloads) {
    test::LogCapture log;
    voiceTraining.addVoice("en-US");
    // Set before the launch; the voice itself stays in place when forgetting fails.
    voiceTraining.failForgetting("Permission denied");
    launch();
    ASSERT_TRUE(statusItem.choose({kStandard}));
    loop.runPending();
    // Has to stop the test when no alert came, because the checks below read the last one.
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last().message, "Couldn't return to the standard voice model");
    EXPECT_EQ(alerts.last().informativeText, "Permission denied");
    // The capture began before the launch, so this must be the only message caught since then.
    EXPECT_THAT(log.messages(), ElementsAre(HasSubstr("could not forget the voice of en-US")));
    EXPECT_THAT(speech.reloads(), IsEmpty());
    // The voice is still there, so the user can try again from the same entry.
    EXPECT_TRUE(offers(kStandard));
}

}  // namespace
}  // namespace murmel
