// `murmel --train-from DIR` with the real adaptation tools and model, on
// sentences synthesized by flite and played through a simulated cheap
// microphone (sox): MAP alone and MLLR followed by MAP are both made and
// judged, the verdict matches what is kept, and sentences the training never
// saw are recognised before and after.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/sphinx/SphinxDecoder.h"
#include "platform/sphinx/SphinxModel.h"
#include "platform/sphinx/SphinxModelFiles.h"
#include "platform/sphinx/SphinxVoice.h"
#include "voice/TrainingText.h"
#include "voice/WaveAudio.h"
#include "voice/WordErrors.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = MURMEL_SOURCE_DIR;

struct Finished {
    // Stays negative for a program that crashed, which keeps it apart from the exit codes the
    // tests compare with.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end (each argument its own; no shell).
Finished run(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // No time limit, since an adaptation may run far longer than the default 30 seconds. Output is
    // collected while waiting, so a talkative program does not block on a full pipe.
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// Sentences are counted from 1. A failed assertion leaves only this helper: the failure is
// recorded, but the calling test goes on.
void makeCorpus(const fs::path& folder, const char* voice, const fs::path& sentences, int first,
                int count) {
    const Finished made = run(
        QString::fromStdString((kSource / "scripts" / "voice-corpus").string()),
        {voice, "cheap", QString::fromStdString(sentences.string()),
         QString::fromStdString(folder.string()), QString::number(first), QString::number(count)});
    ASSERT_EQ(made.status, 0) << made.err;
}

QProcessEnvironment homeIn(const QTemporaryDir& home) {
    auto environment = QProcessEnvironment::systemEnvironment();
    // All three point into the temporary folder, so the program neither finds nor changes the
    // user's own voices and logs.
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_STATE_HOME", home.filePath("state"));
    return environment;
}

// Word errors and words of a model on every NAME.wav/NAME.txt of a folder.
std::pair<int, int> errorsOn(const SphinxModel& model, const fs::path& folder) {
    auto decoder = SphinxDecoder::load(model);
    if (!decoder) {
        // Zero errors would read as a perfect result, so a model that does not load is recorded as
        // a failure as well.
        ADD_FAILURE() << "the model does not load";
        return {0, 0};
    }
    int errors = 0;
    int words = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Each recording leads to its text by name, so the .txt files are passed over here.
        if (entry.path().extension() != ".wav") {
            continue;
        }
        const auto wave = WaveAudio::parse(*SphinxModelFiles::readFile(entry.path()));
        const auto read =
            wordsOf(*SphinxModelFiles::readFile(fs::path(entry.path()).replace_extension(".txt")));
        decoder->startUtterance();
        decoder->process(wave.samples.data(), wave.samples.size());
        std::vector<std::string> heard;
        for (const auto& word : decoder->endUtterance()) {
            heard.push_back(word.text);
        }
        // The directory is listed in no fixed order, so one recording must not influence how the
        // next one is heard.
        decoder->reset();
        // Errors and words are summed over the folder instead of averaging rates: 1 error in 4
        // words and 2 in 10 give {3, 14}.
        errors += wordErrors(read, heard);
        words += static_cast<int>(read.size());
    }
    return {errors, words};
}

TEST(VoiceTrainingDesktopTest, AdaptsFromSynthesizedSentencesAndKeepsOnlyWhatHelps) {
    QTemporaryDir home;
    const fs::path training = fs::path(home.path().toStdString()) / "training";
    const fs::path dictation = fs::path(home.path().toStdString()) / "dictation";
    // Fifty sentences, which the program splits into 40 to adapt with and 10 to judge by. The
    // dictation set comes from another list, so it measures sentences outside that split.
    makeCorpus(training, "rms", kSource / "data" / "training" / "en-US.txt", 1, 50);
    makeCorpus(dictation, "rms", kSource / "tests" / "data" / "sphinx-sentences.txt", 1, 12);

    const Finished trained = run(
        MURMEL_BINARY, {"--train-from", QString::fromStdString(training.string())}, homeIn(home));
    // Status 0 means a trained voice was kept and 3 that the standard model stayed. Both are
    // proper outcomes, because whether adaptation helps depends on the recordings.
    ASSERT_TRUE(trained.status == 0 || trained.status == 3) << trained.err;
    EXPECT_NE(trained.err.find("40 recordings adapt the model, 10 are held back"),
              std::string::npos)
        << trained.err;
    EXPECT_NE(trained.out.find("word errors on "), std::string::npos) << trained.out;
    // Both adaptations were made with the real tools and judged.
    EXPECT_NE(trained.out.find("(MAP "), std::string::npos) << trained.out << trained.err;
    EXPECT_NE(trained.out.find(", MLLR+MAP "), std::string::npos) << trained.out << trained.err;

    // Follows from XDG_DATA_HOME as homeIn sets it; if one changes, the other must too.
    const fs::path voice =
        fs::path(home.path().toStdString()) / "data" / "Murmel" / "voices" / "en-US";
    auto locations = SphinxModelLocations::in({}, voice.parent_path());
    const auto model = SphinxModels::find("en-US", locations);
    ASSERT_TRUE(model);
    // The exit status, the printed verdict and the folder on disk have to tell the same story, so
    // each branch checks the last two against the first.
    if (trained.status == 0) {
        EXPECT_NE(trained.out.find("Murmel now makes "), std::string::npos) << trained.out;
        EXPECT_EQ(model->voice, voice);
    } else {
        EXPECT_NE(trained.out.find("the standard model was kept"), std::string::npos);
        EXPECT_FALSE(fs::exists(voice));
    }
    // Different sentences through the same microphone, before and after.
    SphinxModel standard = *model;
    // Without its voice the copy stands for the standard model, while everything else stays the
    // same for both measurements.
    standard.voice.clear();
    const auto before = errorsOn(standard, dictation);
    const auto after = errorsOn(*model, dictation);
    // The counts are printed and stored as properties but not asserted. One word total serves
    // both, since both runs read the same texts.
    std::printf("held-back: %s\ndictation of other sentences: %d -> %d word errors of %d words\n",
                trained.out.c_str(), before.first, after.first, before.second);
    RecordProperty("dictationErrorsBefore", before.first);
    RecordProperty("dictationErrorsAfter", after.first);
}

TEST(VoiceTrainingDesktopTest, BadInputIsRefusedWithTheFileNamed) {
    QTemporaryDir home;
    const fs::path folder = fs::path(home.path().toStdString()) / "training";
    makeCorpus(folder, "slt", kSource / "data" / "training" / "en-US.txt", 1, 8);
    // Each case damages a fresh corpus with spoil and then expects the error output to mention the
    // file in named; name only labels failures.
    const struct {
        const char* name;
        std::function<void()> spoil;
        const char* named;
    } cases[] = {
        {"unknown word",
         [&] { std::ofstream(folder / "s002.txt") << "Please send the zxqvbnm report.\n"; },
         "s002.txt"},
        {"eight kilohertz",
         [&] {
             // Sox cannot write to the file it is reading, so the 8000 Hz copy gets its own name
             // first. The rename then puts it in place of the original, next to the matching
             // s003.txt.
             run("sox", {QString::fromStdString((folder / "s003.wav").string()), "-r", "8000",
                         QString::fromStdString((folder / "s003-8k.wav").string())});
             fs::rename(folder / "s003-8k.wav", folder / "s003.wav");
         },
         "s003.wav"},
        {"text without recording", [&] { std::ofstream(folder / "extra.txt") << "Hello.\n"; },
         "extra.txt"},
    };
    for (const auto& c : cases) {
        // Starts again from a good corpus. Otherwise the unknown word in s002.txt would still be
        // there in the second case, and the refusal could name that file instead of s003.wav.
        fs::remove_all(folder);
        makeCorpus(folder, "slt", kSource / "data" / "training" / "en-US.txt", 1, 8);
        c.spoil();
        const Finished refused = run(
            MURMEL_BINARY, {"--train-from", QString::fromStdString(folder.string())}, homeIn(home));
        // Refused input has its own status, apart from 0 and 3 for a finished training.
        EXPECT_EQ(refused.status, 2) << c.name;
        EXPECT_NE(refused.err.find(c.named), std::string::npos) << c.name << ": " << refused.err;
    }
    // All cases share one home, so this single check at the end covers every refused run.
    EXPECT_FALSE(fs::exists(fs::path(home.path().toStdString()) / "data" / "Murmel" / "voices"));
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    // No widgets are used here, so a core application is enough.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
