#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/sphinx/SphinxDecoder.h"
#include "platform/sphinx/SphinxModel.h"

namespace murmel {

// PocketSphinx ends the whole process (exit or abort) on many broken model
// files instead of reporting them. A model that did not come with the system
// is therefore first loaded by a short-lived child process: a program (our
// own executable by default) run with the hidden mode `kMode`, which loads
// the model with the same settings and tells by its exit status whether it
// survived. The answer is remembered for as long as the model's files stay
// as they are, so a model is checked once, not on every load.
class SphinxModelCheck {
public:
    enum class Verdict {
        sound,     // the child loaded the model
        broken,    // the child failed, died or ran out of time
        unchecked  // no child could be started
    };

    static constexpr const char* kMode = "--check-speech-model";
    static constexpr std::chrono::seconds kDefaultTimeout{30};

    // The running executable (/proc/self/exe), which must handle `kMode`
    // through `runIfAsked` at the start of its main.
    static std::filesystem::path ownProgram();

    explicit SphinxModelCheck(std::filesystem::path program,
                              std::chrono::milliseconds timeout = kDefaultTimeout);

    // Blocks until the child is done (at most the timeout): not on the main
    // thread. Thread-safe.
    Verdict check(const SphinxModel& model, const SphinxDecoderOptions& options);

    // The program side: when `argv` asks for a check, loads the model it
    // names and returns the exit status (0: it loaded); none otherwise.
    static std::optional<int> runIfAsked(int argc, char** argv);

private:
    const std::filesystem::path program_;
    const std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    // By the model's paths, settings and file states.
    std::map<std::string, Verdict> verdicts_;
};

}  // namespace murmel
