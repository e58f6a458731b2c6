#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace murmel {

// The files PocketSphinx needs for one language.
struct SphinxModel {
    std::string identifier;               // such as "en-US"
    std::filesystem::path acousticModel;  // folder holding mdef, means, …
    std::filesystem::path languageModel;  // .lm.bin, .lm or .lm.dmp
    std::filesystem::path dictionary;     // .dict or .dic
    // The speaker's adapted parts, layered over the acoustic model's; empty
    // for the standard model alone.
    std::filesystem::path voice;

    bool operator==(const SphinxModel&) const = default;
};

// Where models are looked for.
struct SphinxModelLocations {
    // The model of the Debian package pocketsphinx-en-us, used for "en-US".
    std::filesystem::path systemEnglish;
    // One folder per language identifier: <userModels>/<identifier>/.
    std::filesystem::path userModels;
    // One folder per language identifier with the parts of the acoustic
    // model adapted to the user's voice: <voices>/<identifier>/ (none when
    // empty).
    std::filesystem::path voices;

    // The Debian model and the given folder of other languages (none when
    // empty).
    static SphinxModelLocations in(std::filesystem::path userModels,
                                   std::filesystem::path voices = {});
};

namespace SphinxModels {

// The model of one folder: an acoustic model (the folder itself or a folder
// in it holding "mdef"), a language model and a dictionary. None when a part
// is missing.
std::optional<SphinxModel> inFolder(const std::string& identifier,
                                    const std::filesystem::path& folder);

// The model for a language identifier; "en-US" prefers the system model. With
// a trained voice for the language that fits the model, the voice is layered
// over it (a damaged one is logged and left out).
std::optional<SphinxModel> find(const std::string& identifier,
                                const SphinxModelLocations& locations);

// Identifiers of every installed model, sorted, each once.
std::vector<std::string> installed(const SphinxModelLocations& locations);

}  // namespace SphinxModels
}  // namespace murmel
