#pragma once

#include <QTemporaryDir>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/VoiceTraining.h"
#include "platform/sphinx/SphinxModel.h"
#include "platform/sphinxtrain/SphinxVoiceTrainer.h"

namespace murmel {

// Voice training with PocketSphinx models and the tools of sphinxtrain: the
// sentences come from <folder>/<language>.txt of the first sentence folder
// that has the language, voices are kept in the voices folder of the model
// locations, and each adaptation runs a SphinxVoiceTrainer.
class SphinxVoiceTraining final : public VoiceTraining {
public:
    // `sentenceLimit`: only the first so many sentences of a list are read (0:
    // all of them); a shorter session for tests.
    SphinxVoiceTraining(SphinxModelLocations locations,
                        std::vector<std::filesystem::path> sentenceFolders,
                        std::size_t sentenceLimit = 0, SphinxTrainTools tools = {});

    // Where Murmel's sentence lists are: installed, then the source tree's.
    static std::vector<std::filesystem::path> shippedSentenceFolders();

    std::vector<std::string> sentences(const std::string& language) const override;
    bool hasVoice(const std::string& language) const override;
    std::string forgetVoice(const std::string& language) override;
    std::unique_ptr<VoiceAdaptation> adapt(const std::string& language,
                                           std::vector<VoiceRecording> recordings) override;

private:
    SphinxModelLocations locations_;
    std::vector<std::filesystem::path> sentenceFolders_;
    std::size_t sentenceLimit_;
    SphinxTrainTools tools_;
};

}  // namespace murmel
