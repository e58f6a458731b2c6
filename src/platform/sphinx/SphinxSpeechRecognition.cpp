#include "platform/sphinx/SphinxSpeechRecognition.h"

#include <cstdlib>

#include "app/Log.h"
#include "platform/sphinx/SphinxModel.h"

namespace murmel {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

SphinxRecognizerOptions keptInTheStateFolder() {
    SphinxRecognizerOptions options;
    options.stateFolder =
        Log::defaultPath(environment("XDG_STATE_HOME"), environment("HOME")).parent_path();
    options.modelCheck = std::make_shared<SphinxModelCheck>(SphinxModelCheck::ownProgram());
    return options;
}

}  // namespace

SphinxSpeechRecognition::SphinxSpeechRecognition()
    : SphinxSpeechRecognition(keptInTheStateFolder()) {}

SphinxSpeechRecognition::SphinxSpeechRecognition(SphinxRecognizerOptions options)
    : options_(std::move(options)) {}

std::shared_ptr<SpeechRecognizer> SphinxSpeechRecognition::makeRecognizer(
    const std::string& identifier) {
    std::lock_guard lock(mutex_);
    const auto locations = SphinxModelLocations::fromEnvironment();
    auto model = SphinxModels::find(identifier, locations);
    if (!model) {
        return nullptr;
    }
    if (auto existing = recognizers_[identifier].lock()) {
        return existing;
    }
    SphinxRecognizerOptions options = options_;
    // The system model is whole: its package put it there.
    if (model->dictionary.parent_path() == locations.systemEnglish) {
        options.modelCheck = nullptr;
    }
    auto recognizer = std::make_shared<SphinxRecognizer>(std::move(*model), std::move(options));
    recognizers_[identifier] = recognizer;
    return recognizer;
}

std::vector<std::string> SphinxSpeechRecognition::installedLanguages() const {
    return SphinxModels::installed(SphinxModelLocations::fromEnvironment());
}

void SphinxSpeechRecognition::requestAuthorization(std::function<void(int status)> onAnswer) {
    if (onAnswer) {
        onAnswer(kAuthorized);
    }
}

}  // namespace murmel
