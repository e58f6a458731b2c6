#pragma once

// Speech for the recogniser's tests and benchmark: PocketSphinx's own test
// recordings, sentences spoken by flite, and word error counting.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace murmel::sphinxtest {

inline const std::filesystem::path kTestData = "/usr/share/pocketsphinx/test/data";

// The sentences (one per line) that flite speaks for the tests.
inline std::filesystem::path sentencesFile() {
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "data" /
           "sphinx-sentences.txt";
}

inline std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Mono 16-bit little-endian samples as floats in [-1, 1].
inline std::vector<float> samplesFromBytes(const std::vector<char>& bytes, std::size_t offset) {
    std::vector<float> samples;
    for (std::size_t i = offset; i + 1 < bytes.size(); i += 2) {
        const auto low = static_cast<std::uint8_t>(bytes[i]);
        const auto high = static_cast<std::uint8_t>(bytes[i + 1]);
        samples.push_back(static_cast<std::int16_t>(low | (high << 8)) / 32768.0f);
    }
    return samples;
}

inline std::vector<char> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A headerless 16 kHz 16-bit mono file, such as goforward.raw.
inline std::vector<float> readRaw(const std::filesystem::path& path) {
    return samplesFromBytes(readBytes(path), 0);
}

// A 16 kHz 16-bit mono WAVE file: the samples of its "data" chunk.
inline std::vector<float> readWave(const std::filesystem::path& path) {
    const auto bytes = readBytes(path);
    std::size_t position = 12;
    while (position + 8 <= bytes.size()) {
        const std::string id(bytes.data() + position, 4);
        std::uint32_t size = 0;
        for (int i = 3; i >= 0; --i) {
            size = size << 8 | static_cast<std::uint8_t>(bytes[position + 4 + i]);
        }
        if (id == "data") {
            std::vector<char> data(bytes.begin() + position + 8,
                                   bytes.begin() + std::min(bytes.size(), position + 8 + size));
            return samplesFromBytes(data, 0);
        }
        position += 8 + size + (size & 1);
    }
    return {};
}

// Speaks `text` with flite's 16 kHz voice `voice` (slt, rms, awb, kal16);
// none when flite is missing or fails.
// The LibriVox recordings of PocketSphinx's tests, with their transcriptions:
// a human voice through a microphone that the model's initial cepstral mean
// does not match.
struct LibrivoxRecording {
    std::vector<float> audio;
    std::string reference;
};

inline std::vector<LibrivoxRecording> librivoxRecordings() {
    const std::filesystem::path folder = kTestData / "librivox";
    std::vector<LibrivoxRecording> recordings;
    for (const auto& line : readLines(folder / "transcription")) {
        // "<s> words </s> (file)"
        const auto open = line.rfind('(');
        const auto close = line.rfind(')');
        const auto end = line.find(" </s>");
        if (line.rfind("<s> ", 0) != 0 || open == std::string::npos || close < open ||
            end == std::string::npos) {
            continue;
        }
        recordings.push_back({readWave(folder / (line.substr(open + 1, close - open - 1) + ".wav")),
                              line.substr(4, end - 4)});
    }
    return recordings;
}

inline std::optional<std::vector<float>> speak(const std::string& text,
                                               const std::string& voice = "slt") {
    const auto folder = std::filesystem::temp_directory_path();
    const auto file = folder / ("murmel-speech-" + std::to_string(getpid()) + ".wav");
    const auto textFile = folder / ("murmel-speech-" + std::to_string(getpid()) + ".txt");
    std::ofstream(textFile) << text << "\n";
    const std::string command = "flite -voice " + voice + " -f '" + textFile.string() + "' -o '" +
                                file.string() + "' >/dev/null 2>&1";
    const bool ok = std::system(command.c_str()) == 0;
    std::filesystem::remove(textFile);
    if (!ok) {
        std::filesystem::remove(file);
        return std::nullopt;
    }
    auto samples = readWave(file);
    std::filesystem::remove(file);
    if (samples.empty()) {
        return std::nullopt;
    }
    return samples;
}

// Room noise, as a microphone hears between words (about -64 dBFS).
inline void appendNoise(std::vector<float>& samples, double seconds, std::mt19937& random) {
    std::normal_distribution<float> noise(0.0f, 0.0006f);
    const auto count = static_cast<std::size_t>(seconds * 16000);
    for (std::size_t i = 0; i < count; ++i) {
        samples.push_back(noise(random));
    }
}

inline std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), {}};
}

// Substitutions, deletions and insertions that turn `reference` into
// `hypothesis`.
inline std::size_t wordErrors(const std::vector<std::string>& reference,
                              const std::vector<std::string>& hypothesis) {
    std::vector<std::size_t> row(hypothesis.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= reference.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= hypothesis.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[hypothesis.size()];
}

inline double wordErrorRate(const std::string& reference, const std::string& hypothesis) {
    const auto expected = words(reference);
    return expected.empty() ? 0.0
                            : double(wordErrors(expected, words(hypothesis))) / expected.size();
}

}  // namespace murmel::sphinxtest
