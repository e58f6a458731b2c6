// The guided voice training on the private desktop: the real training window,
// the PulseAudio microphone (the null sink's monitor), the real adaptation
// tools and model. At each sentence the window shows, the test presses Space,
// plays that sentence (synthesized by flite through a simulated cheap
// microphone) into the microphone, and presses Space again once it has been
// played. The training is shortened to kSentences sentences.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "log/Log.h"
#include "platform/pulse/PulseAudioInput.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/qt/QtTrainingWindow.h"
#include "platform/sphinx/SphinxModel.h"
#include "platform/sphinx/SphinxSpeechRecognition.h"
#include "platform/sphinxtrain/SphinxVoiceTraining.h"
#include "support/DesktopHarness.h"
#include "voice/TrainingText.h"
#include "voice/VoiceTrainingSession.h"
#include "voice/WaveAudio.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using desktop::TempDir;
using desktop::waitUntil;
namespace fs = std::filesystem;

const fs::path kSource = MURMEL_SOURCE_DIR;
// Enough for the adaptation to help on the held-back sentences (13 adapt, 3
// are held back), few enough to read in about a minute.
constexpr std::size_t kSentences = 16;

int run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// NAME.wav and NAME.txt for sentences first … first + count - 1 of a list,
// each WAVE followed by half a second of quiet, so that once it has been
// played the whole sentence has reached the microphone.
void makeCorpus(const fs::path& folder, const fs::path& sentences, int first, int count) {
    const fs::path raw = folder / "raw";
    ASSERT_EQ(
        run(QString::fromStdString((kSource / "scripts" / "voice-corpus").string()),
            {"rms", "cheap", QString::fromStdString(sentences.string()),
             QString::fromStdString(raw.string()), QString::number(first), QString::number(count)}),
        0);
    for (const auto& entry : fs::directory_iterator(raw)) {
        const fs::path target = folder / entry.path().filename();
        if (entry.path().extension() == ".wav") {
            ASSERT_EQ(run("sox", {QString::fromStdString(entry.path().string()),
                                  QString::fromStdString(target.string()), "pad", "0", "0.5"}),
                      0);
        } else {
            fs::copy_file(entry.path(), target);
        }
    }
}

// Recording streams the sound server has open now.
int recordingStreams() {
    QProcess pactl;
    pactl.start("pactl", {"list", "short", "source-outputs"});
    pactl.waitForFinished(5000);
    return static_cast<int>(pactl.readAllStandardOutput().count('\n'));
}

QString textOf(QWidget& window, const char* name) {
    auto* label = window.findChild<QLabel*>(name);
    return label != nullptr ? label->text() : QString();
}

void pressSpace(QWidget& window) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QCoreApplication::sendEvent(&window, &down);
    QCoreApplication::sendEvent(&window, &up);
}

TEST(VoiceTrainingWindowDesktopTest,
     SentencesReadIntoTheMicrophoneTrainAVoiceTheNextDictationUses) {
    TempDir home;
    Log::setFile(home.path() / "Murmel.log");
    const fs::path corpus = home.path() / "training";
    const fs::path dictation = home.path() / "dictation";
    makeCorpus(corpus, kSource / "data" / "training" / "en-US.txt", 1, kSentences);
    makeCorpus(dictation, kSource / "tests" / "data" / "sphinx-sentences.txt", 1, 1);

    const fs::path voices = home.path() / "data" / "Murmel" / "voices";
    const auto locations = SphinxModelLocations::in({}, voices);
    QtRunLoop runLoop;
    PulseAudioInput audio(runLoop);
    SphinxVoiceTraining training(locations, {kSource / "data" / "training"}, kSentences);
    QtTrainingWindow window;
    VoiceTrainingSession session(runLoop, audio, training, window);
    // The recogniser a running Murmel would hold, and the one it makes once
    // the voice changed.
    SphinxSpeechRecognition speech(SphinxRecognizerOptions{}, locations);
    auto recognizer = speech.makeRecognizer("en-US");
    ASSERT_TRUE(recognizer);
    const auto before = recognizer;
    session.onVoiceChanged = [&](const std::string& language) {
        speech.reload(language);
        recognizer = speech.makeRecognizer(language);
    };

    ASSERT_TRUE(session.open("en-US"));
    QWidget& widget = window.widget();
    auto* record = widget.findChild<QPushButton*>("record");
    ASSERT_NE(record, nullptr);
    const auto sentences = training.sentences("en-US");
    ASSERT_EQ(sentences.size(), kSentences);
    int refused = 0;
    for (std::size_t index = 0; index < kSentences;) {
        const QString heading = QString("Sentence %1 of %2").arg(index + 1).arg(kSentences);
        ASSERT_TRUE(waitUntil([&] { return textOf(widget, "heading") == heading; }, 10s))
            << textOf(widget, "heading").toStdString() << ": "
            << textOf(widget, "message").toStdString();
        ASSERT_EQ(textOf(widget, "sentence").toStdString(), sentences[index]);
        if (index == 2 && refused == 0) {
            // A first try of the third sentence stopped at once (with the
            // button this time): refused, and the sentence stays.
            pressSpace(widget);
            ASSERT_TRUE(waitUntil([&] { return record->text() == "Stop"; }, 5s));
            record->click();
            ASSERT_TRUE(waitUntil([&] { return record->text() == "Record"; }, 5s));
            EXPECT_NE(textOf(widget, "message").toStdString().find("too short"), std::string::npos)
                << textOf(widget, "message").toStdString();
            ++refused;
            continue;
        }
        pressSpace(widget);
        ASSERT_TRUE(waitUntil([&] { return record->text() == "Stop"; }, 5s));
        ASSERT_TRUE(waitUntil([] { return recordingStreams() > 0; }, 10s));
        char name[16];
        std::snprintf(name, sizeof name, "s%03zu.wav", index + 1);
        auto speaker = desktop::startPlayingIntoMicrophone(corpus / name);
        ASSERT_TRUE(waitUntil([&] { return !speaker->isRunning(); }, 60s));
        pressSpace(widget);
        ++index;
    }
    EXPECT_EQ(refused, 1);

    // The adaptation runs in the background; the window stays responsive and
    // ends with the result in plain words.
    ASSERT_TRUE(
        waitUntil([&] { return session.stage() == VoiceTrainingSession::Stage::over; }, 240s))
        << textOf(widget, "message").toStdString();
    const std::string result = textOf(widget, "message").toStdString();
    std::printf("result: %s\n", result.c_str());
    ASSERT_NE(result.find("Murmel now makes "), std::string::npos) << result;
    EXPECT_EQ(widget.findChild<QPushButton*>("cancel")->text(), "Close");

    // The voice is in place, and the next dictation loads it.
    const auto model = SphinxModels::find("en-US", locations);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->voice, voices / "en-US");
    ASSERT_NE(recognizer, before);
    std::atomic<int> loaded{-1};
    recognizer->whenLoaded([&](bool available) { loaded = available ? 1 : 0; });
    ASSERT_TRUE(waitUntil([&] { return loaded >= 0; }, 60s));
    EXPECT_EQ(loaded, 1);
    Log::flush();
    EXPECT_NE(desktop::readFile(home.path() / "Murmel.log")
                  .find("speech model en-US loads with the trained voice"),
              std::string::npos);

    std::mutex mutex;
    std::string heard;
    bool final = false;
    auto request = recognizer->makeRequest();
    auto task = recognizer->startTask(
        request, [&](std::optional<RecognitionResult> result, std::optional<std::string> error) {
            std::lock_guard lock(mutex);
            if (result) {
                heard = result->text;
            }
            final = final || error || (result && result->isFinal);
        });
    const auto wave = WaveAudio::parse(desktop::readFile(dictation / "s001.wav"));
    std::vector<float> samples;
    for (const auto sample : wave.samples) {
        samples.push_back(static_cast<float>(sample) / 32768.0f);
    }
    for (std::size_t at = 0; at < samples.size(); at += kCaptureBufferFrames) {
        request->append(samples.data() + at, std::min(kCaptureBufferFrames, samples.size() - at));
    }
    request->endAudio();
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return final;
        },
        60s));
    std::lock_guard lock(mutex);
    const std::string read = desktop::readFile(dictation / "s001.txt");
    std::printf("dictation with the trained voice: \"%s\" (read: %s)\n", heard.c_str(),
                read.c_str());
    EXPECT_LT(desktop::wordErrorRate(read, heard), 0.5);

    widget.findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
