#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace murmel {

// The decoder's estimate of the cepstral mean (the colouring that the
// microphone, the room and the voice give every frame), kept between runs so
// that the first dictation after a start is decoded as well as the later
// ones. One small text file per language:
//
//   murmel-cepstral-mean 1
//   41.25 -5.02 0.11 …
//
// Anything else in the file (a different header, a value that is not a finite
// number or is far outside what a cepstrum holds, too few or too many values)
// reads as no estimate.
class CepstralMeanStore {
public:
    // <stateFolder>/speech/<identifier>.cmn
    CepstralMeanStore(const std::filesystem::path& stateFolder, const std::string& identifier);

    const std::filesystem::path& file() const { return file_; }

    // The stored estimate when it holds exactly `size` values.
    std::optional<std::vector<float>> load(std::size_t size) const;

    // Replaces the file as a whole (a reader sees the old or the new one,
    // never a mix), creating the folder when missing. False on failure.
    bool save(const std::vector<float>& mean) const;

    static std::string format(const std::vector<float>& mean);
    static std::optional<std::vector<float>> parse(const std::string& text, std::size_t size);

private:
    std::filesystem::path file_;
};

}  // namespace murmel
