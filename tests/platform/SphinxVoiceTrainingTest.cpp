// The voice training of the program: the sentence lists, the voices kept, and
// adaptations with the real tools that are cancelled while a tool runs, or
// closed while the comparison decodes.

#include "platform/sphinxtrain/SphinxVoiceTraining.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sphinx/SphinxVoice.h"
#include "support/WaitUntil.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::waitUntil;
using Outcome = VoiceAdaptationResult::Outcome;

const fs::path kStandard = "/usr/share/pocketsphinx/model/en-us/en-us";

struct TemporaryFolder {
    fs::path path = fs::temp_directory_path() /
                    ("murmel-voice-training-" + std::to_string(std::random_device{}()));
    TemporaryFolder() { fs::create_directories(path); }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The processes this test program started that still run.
int children() {
    int count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        for (int pid = 0; in >> pid;) {
            ++count;
        }
    }
    return count;
}

// What Qt warns of QProcess objects while it lives (one destroyed while its
// process still ran, say).
class QtWarnings {
public:
    QtWarnings() : previous_(qInstallMessageHandler(&QtWarnings::record)) { seen().clear(); }
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;

    static std::vector<std::string>& seen() {
        static std::vector<std::string> messages;
        return messages;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg && message.contains("QProcess")) {
            seen().push_back(message.toStdString());
        }
    }

    QtMessageHandler previous_;
};

struct SphinxVoiceTrainingTest : ::testing::Test {
    TemporaryFolder home;
    fs::path voices = home.path / "voices";
    SphinxModelLocations locations = SphinxModelLocations::in({}, voices);
};

TEST_F(SphinxVoiceTrainingTest, SentencesComeFromTheFirstFolderThatHasTheLanguage) {
    write(home.path / "a" / "de-DE.txt", "# German\nEin Satz.\n\nNoch ein Satz.\nDrei.\n");
    write(home.path / "b" / "de-DE.txt", "Never read.\n");
    write(home.path / "b" / "en-US.txt", "One.\nTwo.\nThree.\n");
    SphinxVoiceTraining training(locations, {home.path / "a", home.path / "b"});
    EXPECT_EQ(training.sentences("de-DE"),
              (std::vector<std::string>{"Ein Satz.", "Noch ein Satz.", "Drei."}));
    EXPECT_EQ(training.sentences("en-US").size(), 3u);
    EXPECT_TRUE(training.sentences("fr-FR").empty());
    EXPECT_TRUE(training.sentences("../b/en-US").empty());
    EXPECT_TRUE(training.sentences("").empty());

    SphinxVoiceTraining shortened(locations, {home.path / "a"}, 2);
    EXPECT_EQ(shortened.sentences("de-DE"),
              (std::vector<std::string>{"Ein Satz.", "Noch ein Satz."}));
    // What Murmel ships: English, fifty sentences.
    SphinxVoiceTraining shipped(locations, SphinxVoiceTraining::shippedSentenceFolders());
    EXPECT_EQ(shipped.sentences("en-US").size(), 50u);
}

TEST_F(SphinxVoiceTrainingTest, AKeptVoiceIsFoundAndForgotten) {
    SphinxVoiceTraining training(locations, {});
    EXPECT_FALSE(training.hasVoice("en-US"));
    EXPECT_EQ(training.forgetVoice("en-US"), "") << "nothing to forget";
    const fs::path staging = home.path / "staging";
    fs::create_directories(staging);
    for (const char* part : SphinxVoice::kParts) {
        fs::copy_file(kStandard / part, staging / part);
    }
    ASSERT_EQ(SphinxVoice::install(staging, voices / "en-US"), 0);
    EXPECT_TRUE(training.hasVoice("en-US"));
    EXPECT_FALSE(training.hasVoice("de-DE"));
    EXPECT_EQ(training.forgetVoice("en-US"), "");
    EXPECT_FALSE(training.hasVoice("en-US"));
    EXPECT_FALSE(fs::exists(voices / "en-US"));
}

TEST_F(SphinxVoiceTrainingTest, ALanguageWithoutAModelFailsAfterTheCallbacksAreSet) {
    SphinxVoiceTraining training(locations, {});
    auto adaptation = training.adapt("xx-XX", {});
    std::optional<VoiceAdaptationResult> result;
    adaptation->onFinished = [&](const VoiceAdaptationResult& finished) { result = finished; };
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, Outcome::failed);
    EXPECT_EQ(result->problem, "no speech model is installed");
}

// Eight "sentences" of a warbling tone: enough for the tools to work on.
std::vector<VoiceRecording> warblingRecordings() {
    std::vector<VoiceRecording> recordings;
    for (int n = 0; n < 8; ++n) {
        VoiceRecording recording{{}, "the train leaves at seven"};
        for (int i = 0; i < 16000 * 3; ++i) {
            const double t = i / 16000.0;
            recording.samples.push_back(static_cast<std::int16_t>(
                6000 * std::sin(2 * M_PI * (180 + 40 * std::sin(3 * t) + 10 * n) * t)));
        }
        recordings.push_back(std::move(recording));
    }
    return recordings;
}

TEST_F(SphinxVoiceTrainingTest, CancelStopsTheRunningToolAndKeepsNoVoice) {
    if (!SphinxTrainTools{}.missing().empty()) {
        GTEST_SKIP() << "sphinxtrain is not installed";
    }
    const std::vector<VoiceRecording> recordings = warblingRecordings();
    SphinxVoiceTraining training(locations, {});
    ASSERT_EQ(children(), 0);
    const QtWarnings warnings;
    auto adaptation = training.adapt("en-US", recordings);
    std::vector<int> steps;
    std::optional<VoiceAdaptationResult> result;
    bool toolSeen = false;
    bool reportedWithinCancel = false;
    adaptation->onProgress = [&](int step, int, const std::string&) {
        steps.push_back(step);
        if (step >= 2) {
            // Once the step's tool runs (it starts after this report).
            QTimer::singleShot(0, [&] {
                if (!result && children() > 0) {
                    toolSeen = true;
                    adaptation->cancel();
                    reportedWithinCancel = result.has_value();
                    // The window closes at once: the adaptation goes while
                    // its killed tool may still be ending.
                    adaptation.reset();
                }
            });
        }
    };
    adaptation->onFinished = [&](const VoiceAdaptationResult& finished) { result = finished; };
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 120s));
    ASSERT_TRUE(toolSeen) << "the adaptation ended before a tool could be cancelled";
    EXPECT_EQ(result->outcome, Outcome::cancelled);
    EXPECT_TRUE(reportedWithinCancel) << "the cancel waited for something";
    EXPECT_TRUE(waitUntil([] { return children() == 0; }, 10s)) << "a tool still runs";
    EXPECT_FALSE(fs::exists(voices / "en-US"));
    EXPECT_EQ(steps.front(), 1);
    // The killed tool was let end on its own: no QProcess went while its
    // process still ran (which Qt warns of, and then waits for).
    EXPECT_TRUE(warnings.seen().empty()) << warnings.seen().front();
}

TEST_F(SphinxVoiceTrainingTest, ClosingDuringTheComparisonWaitsForNothingAndLeavesNoFiles) {
    if (!SphinxTrainTools{}.missing().empty()) {
        GTEST_SKIP() << "sphinxtrain is not installed";
    }
    // The training's temporary folders (its work and the recordings) go here.
    TemporaryFolder temporary;
    const QByteArray previousTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(temporary.path.string()));
    SphinxVoiceTraining training(locations, {});
    auto adaptation = training.adapt("en-US", warblingRecordings());
    std::optional<VoiceAdaptationResult> result;
    bool comparing = false;
    bool filesRightAfterClose = false;
    adaptation->onProgress = [&](int, int, const std::string& what) {
        if (what.rfind("Comparing", 0) != 0) {
            return;
        }
        // Once the comparison runs (it starts after this report), the
        // window closes.
        QTimer::singleShot(0, [&] {
            comparing = true;
            adaptation.reset();
            filesRightAfterClose = !fs::is_empty(temporary.path);
        });
    };
    adaptation->onFinished = [&](const VoiceAdaptationResult& finished) { result = finished; };
    ASSERT_TRUE(waitUntil([&] { return comparing || result.has_value(); }, 300s));
    ASSERT_TRUE(comparing) << "the training ended before comparing";
    // The comparison still decoded from its files when the close returned.
    EXPECT_TRUE(filesRightAfterClose) << "the close waited for the comparison";
    // It ends on its own, and its folders go with it; nothing is reported
    // and no voice kept.
    EXPECT_TRUE(waitUntil([&] { return fs::is_empty(temporary.path); }, 60s))
        << "the training's temporary folders stay";
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(fs::exists(voices / "en-US"));
    qputenv("TMPDIR", previousTemporary);
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
