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

    bool operator==(const SphinxModel&) const = default;
};

// Where models are looked for.
struct SphinxModelLocations {
    // The model of the Debian package pocketsphinx-en-us, used for "en-US".
    std::filesystem::path systemEnglish;
    // One folder per language identifier: <userModels>/<identifier>/.
    std::filesystem::path userModels;

    // The Debian model and the given folder of other languages (none when
    // empty).
    static SphinxModelLocations in(std::filesystem::path userModels);
};

namespace SphinxModels {

// The model of one folder: an acoustic model (the folder itself or a folder
// in it holding "mdef"), a language model and a dictionary. None when a part
// is missing.
std::optional<SphinxModel> inFolder(const std::string& identifier,
                                    const std::filesystem::path& folder);

// The model for a language identifier; "en-US" prefers the system model.
std::optional<SphinxModel> find(const std::string& identifier,
                                const SphinxModelLocations& locations);

// Identifiers of every installed model, sorted, each once.
std::vector<std::string> installed(const SphinxModelLocations& locations);

}  // namespace SphinxModels
}  // namespace murmel
