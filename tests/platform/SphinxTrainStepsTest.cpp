// The steps of a voice training: how each tool is told its files (every path
// one argument, whatever it holds, and each step reading what the one before
// it made), and the checks of what each tool leaves behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "platform/sphinx/SphinxModelFiles.h"
#include "platform/sphinxtrain/SphinxTrainSteps.h"
#include "platform/sphinxtrain/SphinxVoiceTrainer.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

// The installed model these tests measure against. They read its feat.params, means, variances and
// transition_matrices, so it must be present on the machine. Nothing here writes to it: parts are
// copied elsewhere or changed in memory first.
const fs::path kStandard = "/usr/share/pocketsphinx/model/en-us/en-us";

// A scratch folder that lives as long as the object. The process id in the name keeps test
// programs running side by side apart, but two objects alive in one process would share the
// folder, and the first destroyed would empty it for the other. Each test therefore holds just
// one.
struct TemporaryFolder {
    fs::path path =
        fs::temp_directory_path() / ("murmel-train-steps-test-" + std::to_string(::getpid()));
    TemporaryFolder() { fs::create_directories(path); }
    ~TemporaryFolder() {
        // The overload taking an error code reports failure without throwing a filesystem error.
        // An exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Replaces whatever the file held. The text goes out by its length and in binary mode, so array
// files with zero bytes survive unchanged, and the stream closes on return, before a check reads
// the file.
void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string fileText(const fs::path& path) {
    return SphinxModelFiles::readFile(path).value_or("");
}

// The value given to `option`; "(none)" when it is not there, "(twice)"
// when it is there more than once.
std::string valueOf(const QStringList& arguments, const char* option) {
    // The search compares whole arguments at every position, values included, not just at option
    // positions.
    const auto at = arguments.indexOf(option);
    // An option standing last, with no value behind it, counts as absent too.
    if (at < 0 || at + 1 >= arguments.size()) {
        return "(none)";
    }
    // The second search begins at the value itself, so a value that repeats the option's name also
    // gives "(twice)".
    if (arguments.indexOf(option, at + 1) >= 0) {
        return "(twice)";
    }
    return arguments[at + 1].toStdString();
}

// Paths with blanks, and one that starts like an option: each must arrive as
// one argument after its option.
const SphinxTrainFiles kFiles{"/models/my model/en us", "-dictionary/cmu dict.dic",
                              "/tmp/work dir"};
// Stands in for a model's parsed feat.params. Its "-cmn" value "batch" is deliberately not what
// the statistics step is expected to pass on; a later test looks for "current" in its place.
const SphinxTrainSteps::FeatureParameters kParameters{
    {"-model", "ptm"}, {"-feat", "1s_c_d_dd"}, {"-cmn", "batch"}, {"-svspec", "0-12/13-25/26-38"}};

TEST(SphinxTrainStepsTest, EveryToolIsGivenOptionsWithOneValueEach) {
    const SphinxTrainAdaptation adaptation{kFiles.work / "mllr" / "means", kFiles.work / "acc-mllr",
                                           kFiles.work / "mllr-map"};
    const struct {
        const char* tool;
        QStringList arguments;
    } tools[] = {
        {"sphinx_fe", SphinxTrainSteps::featureArguments(kFiles)},
        {"bw", SphinxTrainSteps::statisticsArguments(kFiles, kParameters, adaptation.means,
                                                     adaptation.statistics)},
        {"map_adapt", SphinxTrainSteps::mapArguments(kFiles, kParameters, adaptation)},
        {"mllr_solve", SphinxTrainSteps::mllrSolveArguments(kFiles, kFiles.work / "acc",
                                                            kFiles.work / "mllr" / "transform")},
        {"mllr_transform", SphinxTrainSteps::mllrTransformArguments(
                               kFiles, kFiles.work / "mllr" / "transform", adaptation.means)},
    };
    for (const auto& t : tools) {
        // This has to stop the test: the loop below reads arguments in pairs, and an odd count
        // would make its last step read past the end.
        ASSERT_EQ(t.arguments.size() % 2, 0) << t.tool;
        for (qsizetype i = 0; i < t.arguments.size(); i += 2) {
            const std::string option = t.arguments[i].toStdString();
            // Only the even positions must begin with a dash. A value may do so as well, as the
            // dictionary path does.
            EXPECT_EQ(option.front(), '-') << t.tool << " " << option;
            // Looking the option up again by name proves more than its position does: if it
            // appeared a second time anywhere in the list, valueOf would answer "(twice)" and the
            // comparison would fail.
            EXPECT_EQ(valueOf(t.arguments, option.c_str()), t.arguments[i + 1].toStdString())
                << t.tool << " " << option;
        }
    }
}

TEST(SphinxTrainStepsTest, TheMllrStepsReadWhatTheStepBeforeMade) {
    const fs::path transform = kFiles.work / "mllr" / "transform";
    const SphinxTrainAdaptation mllrMap{kFiles.work / "mllr" / "means", kFiles.work / "acc-mllr",
                                        kFiles.work / "mllr-map"};
    // The transform is estimated against the standard means, with the
    // statistics gathered with them.
    const auto solve = SphinxTrainSteps::mllrSolveArguments(kFiles, kFiles.work / "acc", transform);
    // The blanks arrive as they are, with no quotes or backslashes added, because each path is an
    // argument of its own and not part of a shell command.
    EXPECT_EQ(valueOf(solve, "-meanfn"), "/models/my model/en us/means");
    EXPECT_EQ(valueOf(solve, "-varfn"), "/models/my model/en us/variances");
    EXPECT_EQ(valueOf(solve, "-accumdir"), "/tmp/work dir/acc");
    EXPECT_EQ(valueOf(solve, "-outmllrfn"), transform.string());
    // It moves the standard means.
    const auto apply = SphinxTrainSteps::mllrTransformArguments(kFiles, transform, mllrMap.means);
    EXPECT_EQ(valueOf(apply, "-inmeanfn"), "/models/my model/en us/means");
    EXPECT_EQ(valueOf(apply, "-mllrmat"), transform.string());
    EXPECT_EQ(valueOf(apply, "-outmeanfn"), "/tmp/work dir/mllr/means");
    // Statistics again with the moved means, in a folder of their own.
    const auto again = SphinxTrainSteps::statisticsArguments(kFiles, kParameters, mllrMap.means,
                                                             mllrMap.statistics);
    EXPECT_EQ(valueOf(again, "-meanfn"), "/tmp/work dir/mllr/means");
    EXPECT_EQ(valueOf(again, "-accumdir"), "/tmp/work dir/acc-mllr");
    EXPECT_EQ(valueOf(again, "-dictfn"), "-dictionary/cmu dict.dic");
    // MAP starts from the moved means and those statistics; everything else
    // is the standard model's, and the parts go to the candidate's folder.
    const auto map = SphinxTrainSteps::mapArguments(kFiles, kParameters, mllrMap);
    EXPECT_EQ(valueOf(map, "-meanfn"), "/tmp/work dir/mllr/means");
    EXPECT_EQ(valueOf(map, "-accumdir"), "/tmp/work dir/acc-mllr");
    EXPECT_EQ(valueOf(map, "-varfn"), "/models/my model/en us/variances");
    // Unlike the variances, the mixture weights are expected in the work folder, not in the model
    // folder.
    EXPECT_EQ(valueOf(map, "-mixwfn"), "/tmp/work dir/mixture_weights");
    // Each output option paired with the file name it must end in. All four share the adaptation's
    // third path as their folder, so the results form one set of parts.
    const std::pair<const char*, const char*> written[] = {{"-mapmeanfn", "means"},
                                                           {"-mapvarfn", "variances"},
                                                           {"-mapmixwfn", "mixture_weights"},
                                                           {"-maptmatfn", "transition_matrices"}};
    for (const auto& [option, part] : written) {
        EXPECT_EQ(valueOf(map, option), "/tmp/work dir/mllr-map/" + std::string(part));
    }
}

TEST(SphinxTrainStepsTest, TheModelsOwnFeatureParametersReachTheStatistics) {
    const struct {
        SphinxTrainSteps::FeatureParameters parameters;
        const char* tying;
        const char* cmn;
    } cases[] = {
        {kParameters, ".ptm.", "current"},
        {{{"-model", "semi"}, {"-cmn", "none"}}, ".semi.", "none"},
        {{}, ".ptm.", "current"},
    };
    // The cases cover a translated value, values passed through and defaults: "batch" becomes
    // "current", "semi" becomes ".semi." and "none" stays, while an empty map gives ".ptm." and
    // "current".
    for (const auto& c : cases) {
        const auto bw =
            SphinxTrainSteps::statisticsArguments(kFiles, c.parameters, "m", kFiles.work / "acc");
        EXPECT_EQ(valueOf(bw, "-ts2cbfn"), c.tying);
        EXPECT_EQ(valueOf(bw, "-cmn"), c.cmn);
        // The adaptation can stay empty because only the tying is compared. Both steps must name
        // the same tying for the same parameters.
        EXPECT_EQ(valueOf(SphinxTrainSteps::mapArguments(kFiles, c.parameters, {}), "-ts2cbfn"),
                  c.tying);
    }
    // Reads the installed model's real file. A missing key makes at() throw, which fails the test
    // as well.
    const auto read = SphinxTrainSteps::featureParameters(kStandard / "feat.params");
    EXPECT_EQ(read.at("-svspec"), "0-12/13-25/26-38");
    EXPECT_EQ(read.at("-model"), "ptm");
}

// A transform in the tool's text form: classes, streams, then for each class
// and stream its length, the matrix, the shift and the variance scale.
std::string transformText(int classes, const std::vector<int>& lengths, const char* value = "0.5") {
    std::ostringstream text;
    text << classes << "\n" << lengths.size() << "\n";
    for (int c = 0; c < classes; ++c) {
        for (const int length : lengths) {
            text << length << "\n";
            // A stream of length n has n*n matrix values, n shifts and n scales. For 13 that is
            // 169 + 13 + 13 = 195 numbers, broken into 15 lines of 13.
            for (int i = 0; i < length * length + 2 * length; ++i) {
                // The eighth number of every block takes `value`. For length 13 it lies in the
                // first matrix row, so a bad value sits inside a text whose shape is otherwise
                // right.
                text << (i == 7 ? value : "1.000000") << (i % length == length - 1 ? "\n" : " ");
            }
        }
    }
    return text.str();
}

TEST(SphinxTrainStepsTest, ATransformIsUsableOnlyWhenWholeFiniteAndShapedForTheModel) {
    TemporaryFolder folder;
    const fs::path transform = folder.path / "transform";
    // Three streams of 13 are the shape that fits the standard means. The cut and lengthened cases
    // are made from this same text, so each differs from a usable one in a single way.
    const std::string whole = transformText(1, {13, 13, 13});
    const struct {
        const char* name;
        std::string text;
        bool usable;
    } cases[] = {
        {"one class", whole, true},
        {"two classes", transformText(2, {13, 13, 13}), true},
        {"not a number", transformText(1, {13, 13, 13}, "nan"), false},
        {"negative not a number", transformText(1, {13, 13, 13}, "-nan"), false},
        {"infinite", transformText(1, {13, 13, 13}, "inf"), false},
        {"too few streams", transformText(1, {13, 13}), false},
        {"streams of another length", transformText(1, {13, 12, 13}), false},
        {"cut short", whole.substr(0, whole.size() / 2), false},
        {"something after it", whole + "1.0\n", false},
        {"no classes", "0\n3\n", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        write(transform, c.text);
        const std::string problem =
            SphinxTrainSteps::transformProblem(transform, kStandard / "means");
        // An empty problem means usable. The problem text is printed on failure, to show which
        // check answered.
        EXPECT_EQ(problem.empty(), c.usable) << c.name << ": " << problem;
    }
    fs::remove(transform);
    EXPECT_NE(SphinxTrainSteps::transformProblem(transform, kStandard / "means"), "") << "missing";
}

// An array file with one value replaced, its checksum made right again, so
// that only the value itself is wrong.
std::string withValue(const std::string& bytes, std::size_t index, float value) {
    // `index` counts four-byte values from the start of the data, so 100 lies 400 bytes in. It is
    // not checked against the array's size, and `bytes` must be a readable array file, since the
    // result is used without a test.
    const auto file = SphinxModelFiles::readArrayFile(bytes);
    std::string changed = bytes;
    std::memcpy(changed.data() + file->dataOffset + index * 4, &value, 4);
    // The marker "endhdr\n" is seven characters long, so `start` is the first byte after the text
    // header. Everything from there on is treated as four-byte words.
    const std::size_t start = changed.find("endhdr\n") + 7;
    const std::size_t words = (changed.size() - start) / 4;
    std::uint32_t sum = 0;
    // The first word after the header is left out of the sum, and so is the last, which holds the
    // checksum itself. The new value must already be in place, as it is among the words summed.
    for (std::size_t i = 1; i + 1 < words; ++i) {
        std::uint32_t word = 0;
        std::memcpy(&word, changed.data() + start + i * 4, 4);
        // Rotates the 32-bit sum left by 20 bits, then adds the word, wrapping on overflow. Words
        // 1 and 2 give 1 first, then 1048576 + 2 = 1048578.
        sum = ((sum << 20) | (sum >> 12)) + word;
    }
    std::memcpy(changed.data() + start + (words - 1) * 4, &sum, 4);
    return changed;
}

TEST(SphinxTrainStepsTest, TransformedMeansAreUsableOnlyWhenShapedLikeTheStandardAndFinite) {
    TemporaryFolder folder;
    const fs::path means = folder.path / "means";
    const std::string standard = fileText(kStandard / "means");
    // Shows that a file rebuilt by withValue can still be read. Without this, the cases with bad
    // numbers could be refused for a broken file and not for the number.
    ASSERT_TRUE(SphinxModelFiles::readArrayFile(withValue(standard, 100, 2.5f)));
    const struct {
        const char* name;
        std::string bytes;
        bool usable;
    } cases[] = {
        {"moved", withValue(standard, 100, 2.5f), true},
        {"not a number", withValue(standard, 100, std::numeric_limits<float>::quiet_NaN()), false},
        {"infinite", withValue(standard, 5, std::numeric_limits<float>::infinity()), false},
        {"another part", fileText(kStandard / "transition_matrices"), false},
        {"cut short", standard.substr(0, standard.size() - 8), false},
    };
    // The transition matrices are a sound file of the wrong shape, while the cut file loses its
    // last eight bytes: the checksum and the word before it.
    for (const auto& c : cases) {
        write(means, c.bytes);
        const std::string problem = SphinxTrainSteps::meansProblem(means, kStandard / "means");
        EXPECT_EQ(problem.empty(), c.usable) << c.name << ": " << problem;
    }
}

TEST(SphinxTrainStepsTest, StatisticsAndAdaptedPartsAreCheckedFileByFile) {
    TemporaryFolder folder;
    const fs::path acc = folder.path / "acc";
    fs::create_directories(acc);
    // Plain words are enough as content here, since the check is expected to accept any of these
    // files that exists and is not empty.
    for (const char* counts : {"gauden_counts", "mixw_counts", "tmat_counts"}) {
        write(acc / counts, "counts");
    }
    EXPECT_EQ(SphinxTrainSteps::statisticsProblem(acc), "");
    write(acc / "mixw_counts", "");
    EXPECT_NE(SphinxTrainSteps::statisticsProblem(acc).find("mixw_counts"), std::string::npos);
    fs::remove(acc / "tmat_counts");
    // The weights are filled again before the next check, so that the removed file is the only
    // fault left and must be the one named.
    write(acc / "mixw_counts", "counts");
    EXPECT_NE(SphinxTrainSteps::statisticsProblem(acc).find("tmat_counts"), std::string::npos);

    const fs::path out = folder.path / "out";
    fs::create_directories(out);
    for (const char* part : {"means", "variances", "transition_matrices"}) {
        fs::copy_file(kStandard / part, out / part);
    }
    // Sizes 2, 1 and 2 need 2 * 1 * 2 = 4 values, and halves make each pair add up to 1.
    write(out / "mixture_weights",
          SphinxModelFiles::arrayFileOf({2, 1, 2, std::vector<float>(4, 0.5f)}));
    EXPECT_EQ(SphinxTrainSteps::adaptedPartsProblem(out), "");
    // A header with no sizes and no data: the file exists and is not empty, yet must still be
    // refused by name.
    write(out / "variances", "s3\nendhdr\n");
    EXPECT_NE(SphinxTrainSteps::adaptedPartsProblem(out).find("variances"), std::string::npos);

    SphinxTrainFiles files{kStandard, {}, folder.path};
    fs::create_directories(files.features());
    write(files.features() / "u000.mfc", "features");
    write(files.features() / "u002.mfc", "");
    EXPECT_EQ(SphinxTrainSteps::withoutFeatures(files, {"u000"}), "");
    // Only the first utterance lacking features is returned, in the order asked: u001 has no file,
    // and the empty u002 after it is not mentioned.
    EXPECT_EQ(SphinxTrainSteps::withoutFeatures(files, {"u000", "u001", "u002"}), "u001");
    EXPECT_EQ(SphinxTrainSteps::withoutFeatures(files, {"u002"}), "u002");
}

TEST(SphinxTrainStepsTest, ATrainingWithoutTheMllrToolsFailsAtOnceNamingTheTool) {
    SphinxTrainTools tools;
    EXPECT_EQ(tools.missing(), "") << "the tools are installed here";
    // One path that does not exist is enough; the other tools keep their defaults, which the check
    // above found present.
    tools.mllrTransform = "/nonexistent/mllr_transform";
    EXPECT_EQ(tools.missing(), "/nonexistent/mllr_transform");

    SphinxVoiceTrainer trainer(tools);
    std::vector<SphinxVoiceTrainer::Result> results;
    // Set before start(), because the failure is reported while start() is still running.
    trainer.onFinished = [&](const SphinxVoiceTrainer::Result& result) {
        results.push_back(result);
    };
    trainer.start({});
    // No event loop runs in this test, so the result must have arrived by now, and exactly once.
    // Stopping here also protects the reads of results[0] below.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, SphinxVoiceTrainer::Outcome::failed);
    EXPECT_NE(results[0].problem.find("/nonexistent/mllr_transform"), std::string::npos);
    EXPECT_FALSE(trainer.isRunning());
}

}  // namespace
}  // namespace murmel

// No Qt application object is created, so the tests here cannot rely on an event loop to deliver
// anything.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
