#pragma once

#include "platform/SpeechRecognition.h"

namespace murmel {

// Speech recognition with no language installed: every dictation logs that
// recognition is unavailable.
class DummySpeechRecognition final : public SpeechRecognition {
public:
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const std::string&) override {
        return nullptr;
    }
    std::vector<std::string> installedLanguages() const override { return {}; }
    void requestAuthorization(std::function<void(int status)> onAnswer) override {
        if (onAnswer) {
            onAnswer(kAuthorized);
        }
    }
};

}  // namespace murmel
