/*
 * Converts mixture weights between a compressed form, one byte per weight, and a checksummed array
 * file of floats, and has the engine write a binary model definition as text. Both weight formats
 * pass through `MixtureWeights`, whose values run by senone, then feature, then component. The
 * parsers work on a whole file already in memory and give none as soon as its structure does not
 * add up. Numbers are copied in the machine's own byte order, for reading as for writing.
 */
#include "platform/sphinx/SphinxModelFiles.h"

#include <sphinxbase/err.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

// The engine exports its model-definition reader and text writer without
// declaring them in a public header; these are their signatures.
extern "C" {
// Left incomplete, since only pointers to it are passed around. C linkage does not check argument
// types, so these declarations must match the engine's exactly.
struct bin_mdef_s;
bin_mdef_s* bin_mdef_read(void* config, const char* filename);
int bin_mdef_write_text(bin_mdef_s* model, const char* filename);
int bin_mdef_free(bin_mdef_s* model);
}

namespace murmel::SphinxModelFiles {
namespace {

// Read on a machine of the other byte order this gives 0x44332211, so such a file is refused and
// not swapped.
constexpr std::uint32_t kByteOrderMark = 0x11223344;
// The engine's logarithm base and the shift of its quantised weights: a byte
// `b` stands for the probability 1.0001^-(b << 10).
const double kNatsPerStep = 1024.0 * std::log(1.0001);

// A cursor over bytes it does not own; the string must outlive it. A read that fails leaves the
// position where it was, and the position never passes the end, so the subtractions cannot wrap.
class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}

    bool word(std::uint32_t& value) {
        if (bytes_.size() - position_ < 4 || position_ > bytes_.size()) {
            return false;
        }
        // Strings of any length come before the words, so a word may start at an unaligned
        // address; copying avoids a misaligned read.
        std::memcpy(&value, bytes_.data() + position_, 4);
        position_ += 4;
        return true;
    }
    bool string(std::size_t length, std::string& text) {
        if (bytes_.size() - position_ < length) {
            return false;
        }
        text.assign(bytes_.data() + position_, length);
        position_ += length;
        return true;
    }
    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }

private:
    const std::string& bytes_;
    std::size_t position_ = 0;
};

void appendWord(std::string& out, std::uint32_t value) {
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

// The stored length includes the trailing zero: `cluster_count 0` has 15 characters and is written
// as 16 followed by 16 bytes.
void appendString(std::string& out, const std::string& text) {
    appendWord(out, static_cast<std::uint32_t>(text.size() + 1));
    out.append(text);
    out.push_back('\0');
}

// Rotates the sum left by 20 bits and adds the word, wrapping at 32 bits. From sum 1 and word 5
// comes 1048576 + 5 = 1048581. Because of the rotation the order of the words counts, so reader
// and writer must go through them alike.
std::uint32_t checksumStep(std::uint32_t sum, std::uint32_t word) {
    return ((sum << 20) | (sum >> 12)) + word;
}

// The key must open the line and be followed by a space. `stoul` throws when no digits follow,
// which becomes none here.
std::optional<std::uint32_t> numberAfter(const std::string& line, const std::string& key) {
    if (line.rfind(key + " ", 0) != 0) {
        return std::nullopt;
    }
    try {
        return static_cast<std::uint32_t>(std::stoul(line.substr(key.size() + 1)));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<MixtureWeights> readCompressed(const std::string& bytes) {
    Reader reader(bytes);
    MixtureWeights weights;
    std::uint32_t clusters = 0;
    for (int strings = 0;; ++strings) {
        std::uint32_t length = 0;
        std::string text;
        // The limits make a file of another kind fail early, when its first bytes are taken for a
        // huge length.
        if (strings > 1000 || !reader.word(length) || length > 4096 ||
            !reader.string(length, text)) {
            return std::nullopt;
        }
        // An empty string ends the header; the array sizes follow directly.
        if (length == 0) {
            break;
        }
        text = text.c_str();
        if (auto n = numberAfter(text, "feature_count")) {
            weights.features = *n;
        } else if (auto c = numberAfter(text, "cluster_count")) {
            clusters = *c;
        }
    }
    // Without clusters the rows and columns follow: components, senones.
    if (clusters != 0 || weights.features == 0 || weights.features > 16 ||
        !reader.word(weights.components) || !reader.word(weights.senones) ||
        weights.components == 0 || weights.components > 4096 || weights.senones == 0) {
        return std::nullopt;
    }
    // With at most 16 features and 4096 components the product stays below 2^48, so it cannot
    // overflow a 64-bit size.
    const std::size_t count =
        static_cast<std::size_t>(weights.features) * weights.components * weights.senones;
    // Tested before the values are allocated, so a false size in the header cannot ask for more
    // memory than the file's length justifies.
    if (reader.remaining() != count) {
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data() + reader.position());
    weights.values.resize(count);
    // Stored stream by stream, component by component, a byte per senone.
    for (std::uint32_t f = 0; f < weights.features; ++f) {
        // The file keeps the senones of one component together, memory the components of one
        // senone. With 2 features, 3 components and 4 senones, the weight for f=1, c=0, s=2 is
        // byte (1*3+0)*4+2 = 14 in the file and value (2*2+1)*3+0 = 15 in memory.
        for (std::uint32_t c = 0; c < weights.components; ++c) {
            const unsigned char* row =
                data + (static_cast<std::size_t>(f) * weights.components + c) * weights.senones;
            for (std::uint32_t s = 0; s < weights.senones; ++s) {
                weights.values[(static_cast<std::size_t>(s) * weights.features + f) *
                                   weights.components +
                               c] = static_cast<float>(std::exp(-row[s] * kNatsPerStep));
            }
        }
    }
    return weights;
}

std::string compressed(const MixtureWeights& weights) {
    std::string out;
    // `readCompressed` skips the descriptive lines; of the fixed ones it uses just
    // `cluster_count`, which must be 0 for it to accept the result.
    for (const char* line :
         {"BEGIN FILE FORMAT DESCRIPTION", "(int32) <length(string)> (including trailing 0)",
          "<string> (including trailing 0)", "... preceding 2 items repeated any number of times",
          "(int32) 0 (length(string)=0 terminates the header)", "(int32) <#codewords>",
          "(int32) <#pdfs>", "#pdf (unsigned char) negated log weights, per stream and codeword",
          "END FILE FORMAT DESCRIPTION", "cluster_count 0", "codebook_count 1"}) {
        appendString(out, line);
    }
    appendString(out, "feature_count " + std::to_string(weights.features));
    appendWord(out, 0);
    appendWord(out, weights.components);
    appendWord(out, weights.senones);
    const std::size_t start = out.size();
    // One byte per value. The pointer is taken after resizing, which may move the buffer.
    out.resize(start + weights.values.size());
    auto* data = reinterpret_cast<unsigned char*>(out.data() + start);
    for (std::uint32_t s = 0; s < weights.senones; ++s) {
        for (std::uint32_t f = 0; f < weights.features; ++f) {
            for (std::uint32_t c = 0; c < weights.components; ++c) {
                const double p = weights.at(s, f, c);
                // A probability of 0.5 is 0.693 / 0.1024 = 6.77 steps, stored as 7 and read back
                // as about 0.488. Zero has no logarithm and takes the floor directly; the clamp
                // below keeps tiny probabilities at the floor and those above 1 at byte 0.
                const double steps = p > 0 ? std::round(-std::log(p) / kNatsPerStep)
                                           : static_cast<double>(kMixtureWeightFloor);
                data[(static_cast<std::size_t>(f) * weights.components + c) * weights.senones + s] =
                    static_cast<unsigned char>(
                        std::clamp(steps, 0.0, static_cast<double>(kMixtureWeightFloor)));
            }
        }
    }
    return out;
}

std::optional<ArrayFile> readArrayFile(const std::string& bytes) {
    const auto end = bytes.find("endhdr\n");
    if (bytes.rfind("s3\n", 0) != 0 || end == std::string::npos || end > 4096) {
        return std::nullopt;
    }
    const bool checksummed = bytes.substr(0, end).find("chksum0 yes") != std::string::npos;
    // Skips the seven characters of `endhdr` and its newline.
    const std::size_t start = end + 7;
    if ((bytes.size() - start) % 4 != 0 || bytes.size() - start < 12) {
        return std::nullopt;
    }
    const std::size_t wordCount = (bytes.size() - start) / 4;
    std::vector<std::uint32_t> words(wordCount);
    // Copied into a vector of words because the header's length need not leave the data aligned.
    std::memcpy(words.data(), bytes.data() + start, wordCount * 4);
    if (words[0] != kByteOrderMark) {
        return std::nullopt;
    }
    const std::size_t last = checksummed ? wordCount - 1 : wordCount;
    if (checksummed) {
        std::uint32_t sum = 0;
        // Starts at 1 because the byte-order mark is not part of the sum.
        for (std::size_t i = 1; i < last; ++i) {
            sum = checksumStep(sum, words[i]);
        }
        if (sum != words[last]) {
            return std::nullopt;
        }
    }
    // The data count is the word whose value is the number of words after it.
    for (std::size_t i = 1; i < last && i < 64; ++i) {
        // For 2 senones, 1 feature and 3 components the words after the mark are 2, 1, 3, 6 and
        // six values, so `last` is 11. At i = 4 the word 6 equals 11 - 4 - 1, which leaves 2, 1, 3
        // as leading words and puts the data 20 bytes after `start`.
        if (words[i] == last - i - 1) {
            ArrayFile file;
            file.leadingWords.assign(words.begin() + 1, words.begin() + static_cast<long>(i));
            file.count = words[i];
            file.dataOffset = start + (i + 1) * 4;
            return file;
        }
    }
    return std::nullopt;
}

std::string arrayFileOf(const MixtureWeights& weights) {
    // Padded so that the words start on a multiple of four.
    std::string out = "s3\nversion 1.0\nchksum0 yes\n  endhdr\n";
    std::vector<std::uint32_t> words{kByteOrderMark, weights.senones, weights.features,
                                     weights.components,
                                     static_cast<std::uint32_t>(weights.values.size())};
    words.resize(words.size() + weights.values.size());
    // The values follow the five words above. Their bit patterns are copied unchanged, so the
    // checksum runs over the floats as they are stored.
    std::memcpy(words.data() + 5, weights.values.data(), weights.values.size() * 4);
    std::uint32_t sum = 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        sum = checksumStep(sum, words[i]);
    }
    words.push_back(sum);
    out.append(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    return out;
}

std::optional<MixtureWeights> readMixtureWeights(const std::string& bytes) {
    const auto file = readArrayFile(bytes);
    if (!file || file->leadingWords.size() != 3) {
        return std::nullopt;
    }
    MixtureWeights weights{file->leadingWords[0], file->leadingWords[1], file->leadingWords[2], {}};
    // The dimensions must account for exactly the stored values, as indexes into them are computed
    // from the dimensions.
    if (static_cast<std::size_t>(weights.senones) * weights.features * weights.components !=
        file->count) {
        return std::nullopt;
    }
    weights.values.resize(file->count);
    std::memcpy(weights.values.data(), bytes.data() + file->dataOffset, file->count * 4);
    return weights;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    // An empty file gives an empty string and not none: copying no characters marks `text` as
    // failed, not `in`.
    text << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return std::move(text).str();
}

bool writeTextModelDefinition(const std::filesystem::path& binary,
                              const std::filesystem::path& text) {
    // The engine's diagnostics stay off standard error, as for the decoder.
    err_set_logfp(nullptr);
    bin_mdef_s* model = bin_mdef_read(nullptr, binary.c_str());
    if (model == nullptr) {
        return false;
    }
    // The status is kept so that the model is freed whether or not writing succeeded.
    const int status = bin_mdef_write_text(model, text.c_str());
    bin_mdef_free(model);
    if (status != 0) {
        // Removes a partly written text file, so that a later step does not take it for a complete
        // one; an error in removing it is ignored.
        std::error_code error;
        std::filesystem::remove(text, error);
    }
    return status == 0;
}

}  // namespace murmel::SphinxModelFiles
