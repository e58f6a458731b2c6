#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/sphinxtrain/SphinxVoiceTrainer.h"

namespace murmel::VoiceTrainingCommand {

// Exit statuses of `murmel --train-from DIR`.
inline constexpr int kExitAdaptedKept = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadInput = 2;
inline constexpr int kExitStandardKept = 3;

// The recordings of a training folder: NAME.wav (16 kHz mono, 16-bit) with
// NAME.txt beside it, in name order, each checked like a recording of the
// guided session (every word in the dictionary, neither silent, clipped nor
// too short). `problem` names the first file that is wrong.
struct TrainingFolder {
    std::vector<TrainingRecording> recordings;
    std::string problem;

    static TrainingFolder read(const std::filesystem::path& folder,
                               const std::set<std::string>& dictionary);
};

// The words of a pronunciation dictionary (alternatives such as "read(2)"
// under their plain word).
std::set<std::string> dictionaryWords(const std::filesystem::path& dictionary);

// Runs `murmel --train-from DIR` when that is what the command line asks,
// returning the exit status; none otherwise.
std::optional<int> runIfAsked(int argc, char** argv);

}  // namespace murmel::VoiceTrainingCommand
