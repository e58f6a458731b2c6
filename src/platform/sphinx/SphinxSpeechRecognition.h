#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SpeechRecognition.h"
#include "platform/sphinx/SphinxRecognizer.h"

namespace murmel {

// Speech recognition with PocketSphinx. A language is installed when its
// model is: "en-US" is the model of the Debian package pocketsphinx-en-us,
// any other identifier the folder $XDG_DATA_HOME/Murmel/models/<identifier>/
// (an acoustic model folder, a language model and a dictionary). The folders
// are looked at on every call, so a model copied there while Murmel runs is
// found. A language's recogniser is shared while anyone holds it, so its
// model is loaded once.
class SphinxSpeechRecognition : public SpeechRecognition {
public:
    // Keeps what the decoders learn about the microphone in the folder of the
    // log ($XDG_STATE_HOME/Murmel), and checks models other than the system
    // one with our own executable (see SphinxModelCheck).
    SphinxSpeechRecognition();
    // The options' model check, if any, applies to every model but the
    // system one.
    explicit SphinxSpeechRecognition(SphinxRecognizerOptions options);

    std::shared_ptr<SpeechRecognizer> makeRecognizer(const std::string& identifier) override;
    std::vector<std::string> installedLanguages() const override;
    // Recognition runs on this computer: always authorised, answered at once.
    void requestAuthorization(std::function<void(int status)> onAnswer) override;

private:
    SphinxRecognizerOptions options_;
    std::mutex mutex_;
    std::map<std::string, std::weak_ptr<SphinxRecognizer>> recognizers_;
};

}  // namespace murmel
