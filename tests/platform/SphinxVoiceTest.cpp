// The adapted voice beside the standard model: the engine's compressed
// mixture weights and the tools' array files, the voice folder's atomic
// replacement, a damaged voice left out, and the shipped training sentences.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sphinx/SphinxDecoder.h"
#include "platform/sphinx/SphinxModel.h"
#include "platform/sphinx/SphinxModelFiles.h"
#include "platform/sphinx/SphinxVoice.h"
#include "platform/sphinxtrain/VoiceTrainingCommand.h"
#include "support/LogCapture.h"
#include "voice/TrainingText.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

const fs::path kStandard = "/usr/share/pocketsphinx/model/en-us/en-us";

// A file that cannot be read becomes empty text, so the failure shows in the reader's result that
// the tests check.
std::string fileText(const fs::path& path) {
    return SphinxModelFiles::readFile(path).value_or("");
}

// Binary mode keeps the bytes as given, and truncation drops whatever a longer earlier file held.
// The parent folder must exist already, since opening a stream creates no directories.
void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The name holds only the process id, so two of these alive at once in one process would share a
// folder and the first to go would empty the other. Each test therefore holds a single one. The
// destructor uses the error_code form of remove_all so that a failed cleanup does not throw out of
// it.
struct TemporaryFolder {
    fs::path path = fs::temp_directory_path() / ("murmel-voice-test-" + std::to_string(::getpid()));
    TemporaryFolder() { fs::create_directories(path); }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The weights bytes of a compressed file: what follows its header.
std::string weightBytes(const std::string& file, std::size_t count) {
    // Counts from the end, so the header's length need not be known. The file must hold at least
    // count bytes: with fewer the unsigned subtraction wraps and substr throws.
    return file.substr(file.size() - count);
}

TEST(SphinxModelFilesTest, CompressedWeightsSurviveARoundTripThroughTheToolsForm) {
    const std::string stock = fileText(kStandard / "sendump");
    const auto weights = SphinxModelFiles::readCompressed(stock);
    ASSERT_TRUE(weights);
    EXPECT_EQ(weights->senones, 5126u);
    EXPECT_EQ(weights->features, 3u);
    EXPECT_EQ(weights->components, 128u);

    // Through the tools' float form and back: the same byte for every weight
    // the engine tells apart (everything up to its floor).
    const auto asArray =
        SphinxModelFiles::readMixtureWeights(SphinxModelFiles::arrayFileOf(*weights));
    ASSERT_TRUE(asArray);
    const std::string again = SphinxModelFiles::compressed(*asArray);
    const auto reread = SphinxModelFiles::readCompressed(again);
    ASSERT_TRUE(reread);
    // One byte per weight in the file stands against one float per weight in memory, so the number
    // of values is also the number of bytes to compare: 5126 * 3 * 128 = 1968384. The two headers
    // may differ in length.
    const std::size_t count = weights->values.size();
    const std::string before = weightBytes(stock, count);
    const std::string after = weightBytes(again, count);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Without the cast, bytes above 127 would turn negative where char is signed and would
        // pass for values below the floor.
        const int a = static_cast<unsigned char>(before[i]);
        const int b = static_cast<unsigned char>(after[i]);
        // Both sides are capped at the floor first, so two different bytes that both lie at or
        // beyond it count as equal. The comparison adds 0 or 1.
        differing += std::min(a, kMixtureWeightFloor) != std::min(b, kMixtureWeightFloor);
    }
    EXPECT_EQ(differing, 0u);
}

TEST(SphinxModelFilesTest, ArrayFilesAreCheckedByTheirSizesAndChecksum) {
    const std::string means = fileText(kStandard / "means");
    const auto file = SphinxModelFiles::readArrayFile(means);
    ASSERT_TRUE(file);
    // The last three words give one length for each of the 3 in the second word. As all three are
    // 13, the number of values is 42 * 3 * 128 * 13 = 209664.
    EXPECT_EQ(file->leadingWords, (std::vector<std::uint32_t>{42, 3, 128, 13, 13, 13}));
    EXPECT_EQ(file->count, 42u * 3 * 128 * 13);

    std::string flipped = means;
    // The flip lands among the values and leaves every size right, so it is the checksum that has
    // to give it away.
    flipped[flipped.size() / 2] ^= 0x10;
    const struct {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"one bit flipped", flipped},
        {"cut short", means.substr(0, means.size() - 8)},
        {"no header", means.substr(40)},
        {"empty", ""},
        {"compressed weights", fileText(kStandard / "sendump")},
    };
    for (const auto& d : damaged) {
        EXPECT_FALSE(SphinxModelFiles::readArrayFile(d.bytes)) << d.name;
    }
    // The formats must be told apart in this direction too: a whole array file is no compressed
    // file.
    EXPECT_FALSE(SphinxModelFiles::readCompressed(means));
    EXPECT_FALSE(SphinxModelFiles::readCompressed(fileText(kStandard / "sendump").substr(0, 5000)));
}

// A voice made of the standard model's own parts fits it.
void makeStagingVoice(const fs::path& folder) {
    // Copying over existing files lets a test call this again on a damaged folder to make it
    // whole, including a part that was deleted.
    fs::create_directories(folder);
    for (const char* part : SphinxVoice::kParts) {
        fs::copy_file(kStandard / part, folder / part, fs::copy_options::overwrite_existing);
    }
}

TEST(SphinxVoiceTest, InstallReplacesTheWholeVoiceAndRemoveForgetsIt) {
    TemporaryFolder home;
    const fs::path staging = home.path / "staging";
    const fs::path voice = home.path / "voices" / "en-US";
    makeStagingVoice(staging);
    ASSERT_EQ(SphinxVoice::install(staging, voice), 0);
    EXPECT_TRUE(SphinxVoice::fits(voice, kStandard));
    // Again over the existing one: replaced, nothing left beside it.
    write(voice / "means", "old");
    // The means file now holds three bytes, so the voice fits again only if this install really
    // replaced it.
    ASSERT_EQ(SphinxVoice::install(staging, voice), 0);
    EXPECT_TRUE(SphinxVoice::fits(voice, kStandard));
    // Just en-US itself may be there: a leftover work or backup folder would make the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path / "voices"), fs::directory_iterator()),
              1);
    // A staging folder that lacks a part changes nothing.
    fs::remove(staging / "sendump");
    // The refusal must come before the installed voice is touched, which the next check shows by
    // finding it still whole.
    EXPECT_NE(SphinxVoice::install(staging, voice), 0);
    EXPECT_TRUE(SphinxVoice::fits(voice, kStandard));

    EXPECT_EQ(SphinxVoice::remove(voice), 0);
    EXPECT_FALSE(fs::exists(voice));
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path / "voices"), fs::directory_iterator()),
              0);
    EXPECT_EQ(SphinxVoice::remove(voice), 0) << "nothing to forget";
}

TEST(SphinxVoiceTest, ADamagedVoiceIsLoggedAndTheStandardModelLoads) {
    TemporaryFolder home;
    const fs::path models = home.path / "models";
    const fs::path voices = home.path / "voices";
    const auto locations =
        SphinxModelLocations{"/usr/share/pocketsphinx/model/en-us", models, voices};
    const std::string means = fileText(kStandard / "means");
    // One part is spoiled at a time. The last case is well formed but has 10 senones where the
    // standard model has 5126, so only a comparison with that model can reject it.
    const struct {
        const char* name;
        const char* part;
        std::string bytes;  // empty: the part is missing
    } damages[] = {
        {"missing weights", "sendump", ""},
        {"cut means", "means", means.substr(0, means.size() / 2)},
        {"garbage variances", "variances", "not a model file at all"},
        {"weights of another model", "sendump",
         SphinxModelFiles::compressed({10, 3, 128, std::vector<float>(10 * 3 * 128, 1.0f)})},
    };
    for (const auto& damage : damages) {
        // Restores all parts first, so the damage of the round before does not carry over.
        makeStagingVoice(voices / "en-US");
        if (damage.bytes.empty()) {
            fs::remove(voices / "en-US" / damage.part);
        } else {
            write(voices / "en-US" / damage.part, damage.bytes);
        }
        // A fresh capture for each round, so the single message expected below belongs to this
        // damage.
        test::LogCapture log;
        const auto model = SphinxModels::find("en-US", locations);
        ASSERT_TRUE(model) << damage.name;
        EXPECT_TRUE(model->voice.empty()) << damage.name;
        ASSERT_EQ(log.messages().size(), 1u) << damage.name;
        EXPECT_NE(log.messages().front().find("damaged"), std::string::npos);
    }
    // A whole voice is layered over the standard model, and it loads.
    makeStagingVoice(voices / "en-US");
    const auto model = SphinxModels::find("en-US", locations);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->voice, voices / "en-US");
    EXPECT_TRUE(SphinxDecoder::load(*model));
}

TEST(TrainingSentencesTest, EveryWordOfTheShippedSentencesIsInTheDictionary) {
    const auto sentences =
        sentencesOf(fileText(fs::path(MURMEL_SOURCE_DIR) / "data" / "training" / "en-US.txt"));
    // An unreadable sentence file would give an empty list, and then no word could be missing.
    // This lower bound keeps the test from passing that way.
    EXPECT_GE(sentences.size(), 45u);
    const auto dictionary = VoiceTrainingCommand::dictionaryWords(
        "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict");
    EXPECT_EQ(wordsMissingFrom(sentences, dictionary), std::vector<std::string>{});
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
