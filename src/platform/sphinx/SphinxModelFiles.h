#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace murmel {

// The mixture weights of a semi-continuous or phonetically tied model: for
// every senone and feature stream, a probability per Gaussian component.
struct MixtureWeights {
    std::uint32_t senones = 0;
    std::uint32_t features = 0;
    std::uint32_t components = 0;
    std::vector<float> values;  // at (senone * features + feature) * components + component

    float at(std::uint32_t senone, std::uint32_t feature, std::uint32_t component) const {
        return values[(static_cast<std::size_t>(senone) * features + feature) * components +
                      component];
    }
};

// The largest negated, quantised weight the engine keeps: smaller
// probabilities are raised to this floor.
inline constexpr int kMixtureWeightFloor = 159;

namespace SphinxModelFiles {

// The engine's compressed mixture weights ("sendump": a header of strings,
// then one byte per weight, the negated logarithm quantised). Each byte
// becomes the probability it stands for. None when the file is not one.
std::optional<MixtureWeights> readCompressed(const std::string& bytes);
// The compressed form of `weights` (probabilities, as the tools write them:
// each senone's and stream's adding up to one); what `readCompressed` reads.
// Weights below the engine's floor are raised to it.
std::string compressed(const MixtureWeights& weights);

// The training tools' array files ("s3": a text header, a byte-order mark,
// 32-bit words, a checksum). The dimensions of one, read from the words
// before its data, and whether everything in it adds up.
struct ArrayFile {
    std::vector<std::uint32_t> leadingWords;  // the words before the data count
    std::uint32_t count = 0;                  // of 32-bit values in the data
    std::size_t dataOffset = 0;               // where the data starts
};
// None when the header, the sizes or the checksum are wrong.
std::optional<ArrayFile> readArrayFile(const std::string& bytes);

// Mixture weights in the tools' array form, and back.
std::string arrayFileOf(const MixtureWeights& weights);
std::optional<MixtureWeights> readMixtureWeights(const std::string& bytes);

// The whole file; none when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);

// Writes the model definition `binary` in the text form the training tools
// read; false (with nothing written) when the engine cannot read it.
bool writeTextModelDefinition(const std::filesystem::path& binary,
                              const std::filesystem::path& text);

}  // namespace SphinxModelFiles
}  // namespace murmel
