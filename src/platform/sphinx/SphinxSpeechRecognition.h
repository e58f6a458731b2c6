#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SpeechRecognition.h"
#include "platform/sphinx/SphinxModel.h"
#include "platform/sphinx/SphinxRecognizer.h"
#include "platform/xdg/XdgFolders.h"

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
    // Keeps what the decoders learn about the microphone in Murmel's state
    // folder, finds models of other languages in its data folder, and checks
    // them with our own executable (see SphinxModelCheck).
    explicit SphinxSpeechRecognition(const XdgFolders& folders);
    // The options' model check, if any, applies to every model but the
    // system one.
    SphinxSpeechRecognition(SphinxRecognizerOptions options, SphinxModelLocations locations);

    std::shared_ptr<SpeechRecognizer> makeRecognizer(const std::string& identifier) override;
    std::vector<std::string> installedLanguages() const override;
    void reload(const std::string& identifier) override;
    // Recognition runs on this computer: always authorised, answered at once.
    void requestAuthorization(std::function<void(int status)> onAnswer) override;

private:
    SphinxRecognizerOptions options_;
    SphinxModelLocations locations_;
    std::mutex mutex_;
    std::map<std::string, std::weak_ptr<SphinxRecognizer>> recognizers_;
};

}  // namespace murmel
