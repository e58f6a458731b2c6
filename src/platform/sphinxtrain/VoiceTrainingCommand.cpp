/*
 * Trains a voice from the command line, using a folder of recordings with their texts. The
 * arguments are examined first, then the model and the place for the voice, then each file of the
 * folder; the trainer starts only when all of this has passed. It works inside a Qt event loop,
 * which its final report ends after setting the exit status. Progress and errors go to standard
 * error, the verdict to standard output.
 */
#include "platform/sphinxtrain/VoiceTrainingCommand.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

#include "log/Log.h"
#include "platform/sphinx/SphinxModelFiles.h"
#include "platform/xdg/XdgFolders.h"
#include "voice/RecordingCheck.h"
#include "voice/TrainingText.h"
#include "voice/WaveAudio.h"

namespace murmel::VoiceTrainingCommand {
namespace {

namespace fs = std::filesystem;

// Selects the installed model and also names the folder under the voices folder that receives the
// result.
constexpr const char* kLanguage = "en-US";
constexpr int kSampleRate = 16000;

// The flush makes each line appear at once even when the stream is a pipe or a file, which the C
// library would otherwise buffer.
void say(FILE* stream, const std::string& line) {
    std::fputs((line + "\n").c_str(), stream);
    std::fflush(stream);
}

}  // namespace

// For the line "read(2) R EH D" the first field is "read(2)"; the bracket at index 4 cuts it to
// "read", which the set merges with the plain entry. A file that cannot be opened gives an empty
// set.
std::set<std::string> dictionaryWords(const fs::path& dictionary) {
    std::set<std::string> words;
    std::ifstream in(dictionary);
    std::string line;
    while (std::getline(in, line)) {
        // Without a blank or tab `end` is npos and the whole line is the word. A line that starts
        // with one gives an empty word, dropped below.
        const auto end = line.find_first_of(" \t");
        std::string word = line.substr(0, end);
        // A bracket at index 0 belongs to the word itself, so such an entry is kept whole instead
        // of being cut to nothing.
        if (const auto open = word.find('('); open != std::string::npos && open > 0) {
            word.resize(open);
        }
        if (!word.empty()) {
            words.insert(word);
        }
    }
    return words;
}

// Stops at the first problem found. Recordings accepted before it stay in the result, so callers
// must look at `problem` before using the list.
TrainingFolder TrainingFolder::read(const fs::path& folder,
                                    const std::set<std::string>& dictionary) {
    TrainingFolder result;
    std::vector<fs::path> audio;
    std::error_code error;
    // Construction and `increment` store errors instead of throwing. An error ends the loop just
    // as the last entry does, hence the test after it.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".wav") {
            // The second loop goes by the .wav files and would never notice a text without one, so
            // that case is caught here. Files with other extensions are ignored, and the
            // comparison is case-sensitive.
            audio.push_back(it->path());
        } else if (it->path().extension() == ".txt" &&
                   !fs::exists(fs::path(it->path()).replace_extension(".wav"))) {
            result.problem = it->path().string() + ": no recording " +
                             fs::path(it->path()).replace_extension(".wav").filename().string();
            return result;
        }
    }
    if (error) {
        result.problem = folder.string() + ": cannot be read (" + error.message() + ")";
        return result;
    }
    // Directory order is unspecified; sorting gives the same list on every run. Names compare
    // character by character, so s10.wav comes before s2.wav.
    std::sort(audio.begin(), audio.end());
    for (const auto& wav : audio) {
        const fs::path textFile = fs::path(wav).replace_extension(".txt");
        const auto text = SphinxModelFiles::readFile(textFile);
        if (!text) {
            result.problem = wav.string() + ": no text " + textFile.filename().string();
            return result;
        }
        const auto words = wordsOf(*text);
        if (words.empty()) {
            result.problem = textFile.string() + ": holds no words";
            return result;
        }
        if (const auto missing = wordsMissingFrom({*text}, dictionary); !missing.empty()) {
            result.problem = textFile.string() + ": the word \"" + missing.front() +
                             "\" is not in the dictionary";
            return result;
        }
        const auto bytes = SphinxModelFiles::readFile(wav);
        // An unreadable file becomes a WaveAudio that carries a problem, so the test below handles
        // it together with a malformed one.
        const WaveAudio wave =
            bytes ? WaveAudio::parse(*bytes) : WaveAudio{0, 0, {}, "cannot be read"};
        if (!wave.problem.empty()) {
            result.problem = wav.string() + ": " + wave.problem;
            return result;
        }
        if (wave.sampleRate != kSampleRate || wave.channels != 1) {
            result.problem = wav.string() + ": not 16 kHz mono (" +
                             std::to_string(wave.sampleRate) + " Hz, " +
                             std::to_string(wave.channels) + " channels)";
            return result;
        }
        // The number of words goes in with the samples, so the audio is judged against its own
        // text.
        if (const auto problem = recordingProblem(wave.samples, wave.sampleRate, words.size());
            !problem.empty()) {
            result.problem = wav.string() + ": " + problem;
            return result;
        }
        result.recordings.push_back({wav, *text});
    }
    // Comes last because only now is the number of usable recordings known. The list stays filled
    // although `problem` is set.
    if (result.recordings.size() < kFewestTrainingRecordings) {
        result.problem = folder.string() + ": " + std::to_string(result.recordings.size()) +
                         " recordings; training needs at least " +
                         std::to_string(kFewestTrainingRecordings);
    }
    return result;
}

// Only the first argument is looked at; with any other command line nothing has been touched when
// this returns none. The program name, the option and the folder make the expected count of 3.
std::optional<int> runIfAsked(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) != "--train-from") {
        return std::nullopt;
    }
    if (argc != 3) {
        say(stderr, "murmel: --train-from takes one folder");
        return kExitBadInput;
    }
    const auto folders = XdgFolders::fromEnvironment();
    Log::setFile(Log::fileIn(folders.murmelState()));
    auto locations = SphinxModelLocations::in(folders.speechModels());
    auto model = SphinxModels::find(kLanguage, locations);
    if (!model) {
        say(stderr, "murmel: no speech model for " + std::string(kLanguage) + " is installed");
        return kExitFailed;
    }
    if (folders.voices().empty()) {
        say(stderr, "murmel: neither XDG_DATA_HOME nor HOME is set: nowhere to keep the voice");
        return kExitFailed;
    }
    auto set = TrainingFolder::read(argv[2], dictionaryWords(model->dictionary));
    if (!set.problem.empty()) {
        say(stderr, "murmel: " + set.problem);
        return kExitBadInput;
    }
    // Qt sees only the program name, not our option and folder. QCoreApplication keeps a reference
    // to this count, so the variable has to outlive `app`.
    int argumentCount = 1;
    QCoreApplication app(argumentCount, argv);
    SphinxVoiceTrainer trainer;
    // Stays in force if the event loop ends without a report from the trainer.
    int status = kExitFailed;
    trainer.onProgress = [](int step, int steps, const std::string& what) {
        say(stderr, "[" + std::to_string(step) + "/" + std::to_string(steps) + "] " + what);
    };
    trainer.onFinished = [&status](const SphinxVoiceTrainer::Result& result) {
        switch (result.outcome) {
            case SphinxVoiceTrainer::Outcome::adaptedKept:
            case SphinxVoiceTrainer::Outcome::standardKept:
                say(stdout, result.verdict.counts());
                say(stdout, result.verdict.message());
                // Both finished outcomes share this branch; the verdict, not the outcome, decides
                // between the two statuses.
                status = result.verdict.keepsAdapted() ? kExitAdaptedKept : kExitStandardKept;
                break;
            case SphinxVoiceTrainer::Outcome::failed:
            case SphinxVoiceTrainer::Outcome::cancelled:
                say(stderr, "murmel: the training failed: " + result.problem);
                status = kExitFailed;
                break;
        }
        // Only leaves the event loop; its 0 is not the exit status, which travels in `status`.
        QCoreApplication::exit(0);
    };
    // Has to be computed before the recordings are moved into the job below.
    const auto split = TrainingSplit::of(set.recordings.size());
    say(stderr, std::to_string(split.adaptation.size()) + " recordings adapt the model, " +
                    std::to_string(split.heldBack.size()) + " are held back to judge it");
    trainer.start({*model, std::move(set.recordings), folders.voices() / kLanguage, {}});
    // If the trainer has already finished inside `start`, its call to `exit` came before any loop
    // was running and had no effect; entering `exec` then would wait forever.
    if (trainer.isRunning()) {
        QCoreApplication::exec();
    }
    Log::flush();
    return status;
}

}  // namespace murmel::VoiceTrainingCommand
