// Broken model folders in the user's models folder: PocketSphinx ends the
// process on many of them, so they are tried in a child process first. This
// executable is its own checker: its main handles the check mode as Murmel's
// does.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "log/Log.h"
#include "platform/SphinxTestAudio.h"
#include "platform/sphinx/SphinxDecoder.h"
#include "platform/sphinx/SphinxModel.h"
#include "platform/sphinx/SphinxModelCheck.h"
#include "platform/sphinx/SphinxSpeechRecognition.h"
#include "platform/xdg/XdgFolders.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The tests need the English model installed at this place; the test models consist mostly of
// links into it.
const fs::path kEnglish = "/usr/share/pocketsphinx/model/en-us";
// The checker child appends a line here when the variable is set.
constexpr const char* kCheckLogVariable = "MURMEL_TEST_CHECK_LOG";

// The process id keeps runs side by side apart. The same name gives the same path within one
// process but another path in a child, which matters to the death test below.
fs::path scratch(const std::string& name) {
    return fs::temp_directory_path() / ("murmel-" + name + "-" + std::to_string(getpid()));
}

// A file that does not exist reads as empty text, so a check log nobody has written yet counts as
// zero lines.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A temporary $XDG_DATA_HOME with an empty models folder.
class DataHome {
public:
    // The variable has to be set before `XdgFolders::fromEnvironment()` is called, so tests create
    // this object first. Being first, it is also destroyed last, after the recognisers that use
    // its folder.
    DataHome() : path_(scratch("data")) {
        fs::create_directories(models());
        setenv("XDG_DATA_HOME", path_.c_str(), 1);
    }
    ~DataHome() {
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(path_);
    }
    fs::path models() const { return path_ / "Murmel" / "models"; }

private:
    fs::path path_;
};

// A copy of the system English model as links to its files, with the file
// `broken` (a path inside the model folder) replaced by `contents`.
void makeModel(const fs::path& folder, const std::string& broken = "",
               const std::string& contents = "") {
    fs::create_directories(folder / "en-us");
    for (const char* name : {"cmudict-en-us.dict", "en-us.lm.bin"}) {
        // Throws if the link already exists, so a model can be made only once in the same folder.
        fs::create_symlink(kEnglish / name, folder / name);
    }
    for (const auto& entry : fs::directory_iterator(kEnglish / "en-us")) {
        fs::create_symlink(entry.path(), folder / "en-us" / entry.path().filename());
    }
    if (!broken.empty()) {
        // The link has to go first: opening it for writing would follow it to the installed model
        // file.
        fs::remove(folder / broken);
        std::ofstream(folder / broken, std::ios::binary) << contents;
    }
}

// A file shorter than `size` comes back whole.
std::string truncated(const fs::path& file, std::size_t size) {
    return readFile(file).substr(0, size);
}

// Waits until the recogniser has loaded its model or given up on it.
void waitForLoad(SpeechRecognizer& recognizer) {
    // `hasLoaded` is asked of the concrete class. The cast to a reference throws if the recogniser
    // is of another kind.
    auto& sphinx = dynamic_cast<SphinxRecognizer&>(recognizer);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!sphinx.hasLoaded() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    // A failed ASSERT leaves only this helper, and the calling test goes on. Having loaded does
    // not mean success either: callers ask `isAvailable` for that.
    ASSERT_TRUE(sphinx.hasLoaded());
}

std::string logText() {
    // Flushed first, so that lines still waiting to be written are in the file when it is read.
    // All tests of this process share that file, so searches include the model's identifier.
    Log::flush();
    return readFile(Log::fileIn(XdgFolders::fromEnvironment().murmelState()));
}

// The final transcript of one recording; none after an error.
std::optional<std::string> transcribe(SpeechRecognizer& recognizer,
                                      const std::vector<float>& audio) {
    std::mutex mutex;
    std::condition_variable done;
    // The outer optional says whether the task has ended, the inner one whether it gave a
    // transcript.
    std::optional<std::optional<std::string>> outcome;
    auto request = recognizer.makeRequest();
    auto task = recognizer.startTask(
        request, [&](std::optional<RecognitionResult> result, std::optional<std::string> error) {
            std::lock_guard lock(mutex);
            if (error) {
                // Fills the outer optional with an empty inner one. Assigning `std::nullopt` would
                // leave the outer one empty, and the wait below would run to its time-out.
                outcome.emplace(std::nullopt);
            } else if (result && result->isFinal) {
                outcome.emplace(result->text);
            }
            // Partial results wake the waiting thread too, but the outcome is still empty then and
            // it goes on waiting.
            done.notify_all();
        });
    request->append(audio.data(), audio.size());
    request->endAudio();
    std::unique_lock lock(mutex);
    done.wait_for(lock, 60s, [&] { return outcome.has_value(); });
    // Running out of time gives the same empty result as an error.
    return outcome.value_or(std::nullopt);
}

std::vector<float> goForward() {
    return sphinxtest::readRaw(sphinxtest::kTestData / "goforward.raw");
}

// Broken copies of the system model: one file replaced. PocketSphinx ends
// the process on some of them and refuses the others.
struct BrokenModel {
    const char* identifier;
    std::string file;
    std::string contents;
    // True where loading the model ends the process with exit status 1; the death test runs only
    // these.
    bool endsTheProcess;
};

std::vector<BrokenModel> brokenModels() {
    return {
        {"xx-MDEF", "en-us/mdef", "no model definition\n", true},
        {"xx-VARIANCES", "en-us/variances", "x\n", true},
        {"xx-TRANSITIONS", "en-us/transition_matrices", "", true},
        {"xx-MEANS", "en-us/means", truncated(kEnglish / "en-us" / "means", 200), false},
        {"xx-LM", "en-us.lm.bin", "not a language model", false},
    };
}

TEST(SphinxModelCheckTest, ABrokenUserModelGivesNoRecognizerAndTheProcessLivesOn) {
    DataHome home;
    for (const auto& broken : brokenModels()) {
        makeModel(home.models() / broken.identifier, broken.file, broken.contents);
    }
    SphinxSpeechRecognition recognition(XdgFolders::fromEnvironment());

    for (const auto& broken : brokenModels()) {
        SCOPED_TRACE(broken.identifier);
        // A folder with all its files gets a recogniser even if their contents are useless. That
        // comes out only when the model is loaded.
        auto recognizer = recognition.makeRecognizer(broken.identifier);
        ASSERT_TRUE(recognizer) << "the folder has every part";
        waitForLoad(*recognizer);
        EXPECT_FALSE(recognizer->isAvailable());
        EXPECT_EQ(transcribe(*recognizer, goForward()), std::nullopt);
        EXPECT_NE(
            logText().find(std::string("could not load the speech model for ") + broken.identifier),
            std::string::npos);
    }
}

// Without the check, these folders would have ended the process.
TEST(SphinxModelCheckTest, LoadingSomeBrokenModelsHereEndsTheProcess) {
    // A forked child would hang in the exit handlers of the threads it lacks;
    // a fresh one runs this test again from the start, with the folders the
    // first run made.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* kVariable = "MURMEL_TEST_BROKEN_MODELS";
    // Hands the folder's path to the fresh child, which inherits the variable. Its own process id
    // would give `scratch` another name, and it would not find the models made here.
    if (!getenv(kVariable)) {
        setenv(kVariable, scratch("broken-models").c_str(), 1);
    }
    const fs::path models = getenv(kVariable);
    for (const auto& broken : brokenModels()) {
        // The other broken models are refused by a load that returns, so there is no exit to
        // expect.
        if (!broken.endsTheProcess) {
            continue;
        }
        SCOPED_TRACE(broken.identifier);
        const fs::path folder = models / broken.identifier;
        // The child comes through here again and finds the folder made; making it twice would
        // throw.
        if (!fs::exists(folder)) {
            makeModel(folder, broken.file, broken.contents);
        }
        const auto model = SphinxModels::inFolder(broken.identifier, folder);
        ASSERT_TRUE(model);
        // Only a normal exit with status 1 passes; death by a signal does not.
        EXPECT_EXIT(SphinxDecoder::load(*model), testing::ExitedWithCode(1), "");
    }
    // Reached only in the first process, since a child ends inside its `EXPECT_EXIT`. The folders
    // therefore last until every child is done with them.
    fs::remove_all(models);
    unsetenv(kVariable);
}

TEST(SphinxModelCheckTest, ChecksEachUserModelOnceUntilItsFilesChange) {
    DataHome home;
    const fs::path checks = scratch("checks");
    // Set before a checker is started, so the child inherits it. The main below then adds one line
    // per check, and counting lines counts checker runs across processes.
    setenv(kCheckLogVariable, checks.c_str(), 1);
    const auto checkCount = [&] {
        const std::string text = readFile(checks);
        return std::count(text.begin(), text.end(), '\n');
    };
    makeModel(home.models() / "xx-GOOD");
    makeModel(home.models() / "xx-BROKEN", "en-us/mdef", "garbage");
    SphinxSpeechRecognition recognition(XdgFolders::fromEnvironment());

    for (int session = 0; session < 2; ++session) {
        auto recognizer = recognition.makeRecognizer("xx-GOOD");
        ASSERT_TRUE(recognizer);
        waitForLoad(*recognizer);
        ASSERT_TRUE(recognizer->isAvailable());
        const auto text = transcribe(*recognizer, goForward());
        ASSERT_TRUE(text);
        // Five words are expected, so one wrong word (0.2) passes and two (0.4) do not.
        EXPECT_LE(sphinxtest::wordErrorRate("go forward ten meters", *text), 0.25) << *text;
    }
    EXPECT_EQ(checkCount(), 1);

    // A failure is remembered like a success: two more sessions add only one check, which makes
    // two in all.
    for (int session = 0; session < 2; ++session) {
        auto recognizer = recognition.makeRecognizer("xx-BROKEN");
        waitForLoad(*recognizer);
        EXPECT_FALSE(recognizer->isAvailable());
    }
    EXPECT_EQ(checkCount(), 2);

    // The user repairs the folder while Murmel runs.
    fs::remove(home.models() / "xx-BROKEN" / "en-us" / "mdef");
    fs::create_symlink(kEnglish / "en-us" / "mdef", home.models() / "xx-BROKEN" / "en-us" / "mdef");
    // The definition file is no longer the one that failed, so the remembered verdict must not be
    // used. The new check is the third.
    auto repaired = recognition.makeRecognizer("xx-BROKEN");
    waitForLoad(*repaired);
    EXPECT_TRUE(repaired->isAvailable());
    EXPECT_EQ(checkCount(), 3);

    // The system model is never checked.
    auto english = recognition.makeRecognizer("en-US");
    waitForLoad(*english);
    EXPECT_TRUE(english->isAvailable());
    EXPECT_EQ(checkCount(), 3);

    // Otherwise the checkers started by later tests would go on writing to this log.
    unsetenv(kCheckLogVariable);
    fs::remove(checks);
}

SphinxRecognizerOptions checkedBy(const fs::path& program, std::chrono::milliseconds timeout) {
    SphinxRecognizerOptions options;
    options.modelCheck = std::make_shared<SphinxModelCheck>(program, timeout);
    return options;
}

TEST(SphinxModelCheckTest, AModelIsLoadedHereWhenNoCheckerCanBeStarted) {
    DataHome home;
    makeModel(home.models() / "xx-GOOD");
    // The program does not exist, so no child can try the model and it is loaded in this process.
    // The model has to be a good one here, since a broken one could end the whole test run.
    SphinxSpeechRecognition recognition(checkedBy(home.models() / "no-such-program", 30s),
                                        SphinxModelLocations::in(home.models()));

    auto recognizer = recognition.makeRecognizer("xx-GOOD");
    ASSERT_TRUE(recognizer);
    waitForLoad(*recognizer);
    EXPECT_TRUE(recognizer->isAvailable());
}

TEST(SphinxModelCheckTest, ACheckerThatRunsOutOfTimeIsEndedAndItsModelIsNotLoaded) {
    DataHome home;
    makeModel(home.models() / "xx-SLOW");
    const fs::path checker = scratch("slow-checker");
    // `exec` puts the sleep in the shell's place, so ending the started process ends the sleep as
    // well.
    std::ofstream(checker) << "#!/bin/sh\nexec sleep 60\n";
    // A newly written file is not executable, and the script could not be started without this.
    fs::permissions(checker, fs::perms::owner_all);
    SphinxSpeechRecognition recognition(checkedBy(checker, 300ms),
                                        SphinxModelLocations::in(home.models()));

    const auto start = std::chrono::steady_clock::now();
    auto recognizer = recognition.makeRecognizer("xx-SLOW");
    ASSERT_TRUE(recognizer);
    waitForLoad(*recognizer);
    EXPECT_FALSE(recognizer->isAvailable());
    // Less than the 60 s the script sleeps, so the load cannot have waited for it to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_NE(logText().find("could not load the speech model for xx-SLOW"), std::string::npos);
    fs::remove(checker);
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], murmel::SphinxModelCheck::kMode) == 0) {
        if (const char* checks = getenv(murmel::kCheckLogVariable)) {
            std::ofstream(checks, std::ios::app) << "check\n";
        }
    }
    // Has to come before GoogleTest starts: a child started as a checker must leave here with its
    // verdict instead of running the tests itself.
    if (auto status = murmel::SphinxModelCheck::runIfAsked(argc, argv)) {
        return *status;
    }
    ::testing::InitGoogleTest(&argc, argv);
    const auto state = murmel::scratch("check-state");
    // Set before the log file is chosen. `logText` works out the same path from this variable
    // later.
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    murmel::Log::setFile(murmel::Log::fileIn(murmel::XdgFolders::fromEnvironment().murmelState()));
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(state);
    return result;
}
