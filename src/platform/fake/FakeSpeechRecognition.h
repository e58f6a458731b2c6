#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/SpeechRecognition.h"
#include "platform/fake/FakeSpeechRecognizer.h"

namespace murmel {

// Speech recognition for tests: the languages the test installs, one new
// FakeSpeechRecognizer per request for a recogniser, and an authorisation
// status the test chooses.
class FakeSpeechRecognition final : public SpeechRecognition {
public:
    FakeSpeechRecognition() = default;
    explicit FakeSpeechRecognition(std::vector<std::string> languages);

    std::shared_ptr<SpeechRecognizer> makeRecognizer(const std::string& identifier) override;
    std::vector<std::string> installedLanguages() const override;
    void reload(const std::string& identifier) override { reloads_.push_back(identifier); }
    // Answers at once, on the calling thread.
    void requestAuthorization(std::function<void(int status)> onAnswer) override;

    // Test control.
    // Installs a language; its recognisers report `available`.
    void install(const std::string& identifier, bool available = true);
    void setAuthorizationStatus(int status) { authorizationStatus_ = status; }
    // The latest recogniser made for `identifier`, or none.
    std::shared_ptr<FakeSpeechRecognizer> recognizer(const std::string& identifier) const;
    // The latest recogniser made for any language, or none.
    std::shared_ptr<FakeSpeechRecognizer> lastRecognizer() const { return last_; }
    int recognizersMade() const { return made_; }
    // The languages reloaded, in order.
    const std::vector<std::string>& reloads() const { return reloads_; }

private:
    std::map<std::string, bool> languages_;  // identifier -> available
    std::map<std::string, std::shared_ptr<FakeSpeechRecognizer>> recognizers_;
    std::shared_ptr<FakeSpeechRecognizer> last_;
    int authorizationStatus_ = kAuthorized;
    int made_ = 0;
    std::vector<std::string> reloads_;
};

}  // namespace murmel
