/*
 * Finds the model of a language and gives out one shared recogniser per identifier. The map holds
 * weak pointers, so it keeps no model loaded by itself. Making and forgetting recognisers happen
 * under one mutex.
 */
#include "platform/sphinx/SphinxSpeechRecognition.h"

namespace murmel {

namespace {

SphinxRecognizerOptions keptInTheStateFolder(const XdgFolders& folders) {
    SphinxRecognizerOptions options;
    options.stateFolder = folders.murmelState();
    options.modelCheck = std::make_shared<SphinxModelCheck>(SphinxModelCheck::ownProgram());
    return options;
}

}  // namespace

SphinxSpeechRecognition::SphinxSpeechRecognition(const XdgFolders& folders)
    : SphinxSpeechRecognition(keptInTheStateFolder(folders),
                              SphinxModelLocations::in(folders.speechModels(), folders.voices())) {}

SphinxSpeechRecognition::SphinxSpeechRecognition(SphinxRecognizerOptions options,
                                                 SphinxModelLocations locations)
    : options_(std::move(options)), locations_(std::move(locations)) {}

std::shared_ptr<SpeechRecognizer> SphinxSpeechRecognition::makeRecognizer(
    const std::string& identifier) {
    std::lock_guard lock(mutex_);
    const auto& locations = locations_;
    // Looked up before the map, so a language whose model is no longer found gets null even while
    // its old recogniser is still held.
    auto model = SphinxModels::find(identifier, locations);
    if (!model) {
        return nullptr;
    }
    // A new identifier gets an empty entry here, which locks to null just as an expired one does;
    // both are filled below.
    if (auto existing = recognizers_[identifier].lock()) {
        return existing;
    }
    // A copy, so that dropping the check for one model leaves it on for the others.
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
    return SphinxModels::installed(locations_);
}

void SphinxSpeechRecognition::reload(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    // Holders of the old recogniser keep it; the next `makeRecognizer` builds a new one.
    recognizers_.erase(identifier);
}

void SphinxSpeechRecognition::requestAuthorization(std::function<void(int status)> onAnswer) {
    if (onAnswer) {
        onAnswer(kAuthorized);
    }
}

}  // namespace murmel
