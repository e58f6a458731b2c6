/*
 * Hands out fake recognisers for the installed languages and remembers the latest one per language
 * and overall, so a test can reach the object the code under test received.
 */
#include "platform/fake/FakeSpeechRecognition.h"

namespace murmel {

FakeSpeechRecognition::FakeSpeechRecognition(std::vector<std::string> languages) {
    for (const auto& identifier : languages) {
        install(identifier);
    }
}

void FakeSpeechRecognition::install(const std::string& identifier, bool available) {
    // Installing a language again overwrites its availability for later recognisers; those already
    // made keep their own.
    languages_[identifier] = available;
}

std::shared_ptr<SpeechRecognizer> FakeSpeechRecognition::makeRecognizer(
    const std::string& identifier) {
    auto language = languages_.find(identifier);
    if (language == languages_.end()) {
        // An unknown language yields null and leaves the count and the latest recogniser
        // unchanged.
        return nullptr;
    }
    auto recognizer = std::make_shared<FakeSpeechRecognizer>(identifier, language->second);
    recognizers_[identifier] = recognizer;
    last_ = recognizer;
    ++made_;
    return recognizer;
}

std::vector<std::string> FakeSpeechRecognition::installedLanguages() const {
    std::vector<std::string> identifiers;
    // Unavailable languages are listed too, in the map's sorted order.
    for (const auto& [identifier, available] : languages_) {
        identifiers.push_back(identifier);
    }
    return identifiers;
}

void FakeSpeechRecognition::requestAuthorization(std::function<void(int status)> onAnswer) {
    if (onAnswer) {
        onAnswer(authorizationStatus_);
    }
}

std::shared_ptr<FakeSpeechRecognizer> FakeSpeechRecognition::recognizer(
    const std::string& identifier) const {
    auto found = recognizers_.find(identifier);
    return found == recognizers_.end() ? nullptr : found->second;
}

}  // namespace murmel
