/*
 * Keeps a decoder's mean vector in a small text file. Saving formats the values and replaces the
 * file; loading checks the file's type and size before parsing it strictly, so a damaged file
 * yields nothing rather than part of a vector.
 */
#include "platform/sphinx/CepstralMeanStore.h"

#include "platform/xdg/AtomicFile.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace murmel {
namespace {

namespace fs = std::filesystem;

// Written by format and compared as a whole line by parse, so changing it makes existing files
// read as no estimate.
constexpr const char* kHeader = "murmel-cepstral-mean 1";

// Cepstra of 16-bit audio stay far inside this; a larger value is damage.
constexpr float kLargestValue = 1000.0f;

// Larger files are not ours.
constexpr std::size_t kLargestFile = 4096;

}  // namespace

CepstralMeanStore::CepstralMeanStore(const fs::path& stateFolder, const std::string& identifier)
    : file_(stateFolder / "speech" / (identifier + ".cmn")) {}

std::string CepstralMeanStore::format(const std::vector<float>& mean) {
    std::string text = kHeader;
    text += '\n';
    // The shortest text that reads back as the same float, whatever the
    // locale.
    for (std::size_t i = 0; i < mean.size(); ++i) {
        char value[32];
        const auto end = std::to_chars(value, value + sizeof value, mean[i]).ptr;
        if (i > 0) {
            text += ' ';
        }
        text.append(value, end);
    }
    text += '\n';
    return text;
}

std::optional<std::vector<float>> CepstralMeanStore::parse(const std::string& text,
                                                           std::size_t size) {
    std::istringstream in(text);
    std::string header;
    if (!std::getline(in, header) || header != kHeader) {
        return std::nullopt;
    }
    std::vector<float> mean;
    std::string word;
    while (in >> word) {
        // Checked before converting: with a size of 2, a third word ends the parse whatever it
        // holds.
        if (mean.size() == size) {
            return std::nullopt;
        }
        float value = 0;
        const auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), value);
        // The end check refuses trailing characters, as in "1.5x"; the finite check is needed
        // because from_chars accepts "inf" and "nan".
        if (failure != std::errc() || end != word.data() + word.size() || !std::isfinite(value) ||
            std::fabs(value) > kLargestValue) {
            return std::nullopt;
        }
        mean.push_back(value);
    }
    // A size of 0 is refused too, so a returned vector is never empty.
    if (mean.size() != size || size == 0) {
        return std::nullopt;
    }
    return mean;
}

std::optional<std::vector<float>> CepstralMeanStore::load(std::size_t size) const {
    std::error_code error;
    // The size is tested before reading, which bounds the memory used. The error_code overloads
    // report a missing file through the result instead of throwing.
    if (!fs::is_regular_file(file_, error) || fs::file_size(file_, error) > kLargestFile || error) {
        return std::nullopt;
    }
    std::ifstream in(file_, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    if (!in && !in.eof()) {
        return std::nullopt;
    }
    return parse(text, size);
}

bool CepstralMeanStore::save(const std::vector<float>& mean) const {
    return writeFileAtomically(file_, format(mean)) == 0;
}

}  // namespace murmel
