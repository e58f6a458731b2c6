/*
 * Converts between the bytes of a RIFF/WAVE file and 16-bit samples in memory. parse() walks the
 * chunks, takes the format from "fmt " and returns at the first "data" chunk; a refusal comes back
 * as an object with `problem` set. bytes() writes the plain form with one format and one data
 * chunk, which parse() reads back.
 */
#include "voice/WaveAudio.h"

#include <cstring>

namespace murmel {
namespace {

// The caller makes sure four bytes are there. Unsigned bytes keep 0xFF from turning negative, and
// the cast keeps a top byte of 128 or more from overflowing int. The bytes 10 27 00 00 (hex) give
// 10000.
std::uint32_t little32(const std::string& bytes, std::size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint16_t little16(const std::string& bytes, std::size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

void putLittle(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

WaveAudio failure(std::string problem) {
    WaveAudio audio;
    audio.problem = std::move(problem);
    return audio;
}

}  // namespace

WaveAudio WaveAudio::parse(const std::string& bytes) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        return failure("not a WAVE file");
    }
    WaveAudio audio;
    bool haveFormat = false;
    std::size_t at = 12;
    while (bytes.size() - at >= 8) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = little32(bytes, at + 4);
        const std::size_t body = at + 8;
        // Compared with what is left instead of adding to `body`, so a huge size cannot overflow
        // the sum. With 56 bytes left, a size of 60 is refused.
        if (size > bytes.size() - body) {
            return failure("the WAVE file is cut short");
        }
        if (id == "fmt ") {
            // The last field read below is two bytes at offset 14, hence 16. Longer chunks are
            // accepted and their extra bytes ignored.
            if (size < 16) {
                return failure("the WAVE format chunk is too small");
            }
            const std::uint16_t format = little16(bytes, body);
            audio.channels = little16(bytes, body + 2);
            audio.sampleRate = static_cast<int>(little32(bytes, body + 4));
            const std::uint16_t bits = little16(bytes, body + 14);
            // Plain integer samples, also when labelled as an extensible format.
            if ((format != 1 && format != 0xFFFE) || bits != 16) {
                return failure("the samples are not 16-bit integers");
            }
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) {
                return failure("the WAVE file has no format before its samples");
            }
            // An odd last byte is dropped: a size of 7 gives 3 samples and copies 6 bytes. A size
            // of 0 counts as read, with no samples.
            audio.samples.resize(size / 2);
            std::memcpy(audio.samples.data(), bytes.data() + body, audio.samples.size() * 2);
            return audio;
        }
        at = body + size + (size & 1);
    }
    return failure("the WAVE file holds no samples");
}

std::string WaveAudio::bytes() const {
    const auto channelCount = static_cast<std::uint32_t>(channels > 0 ? channels : 1);
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * sizeof(std::int16_t));
    std::string out = "RIFF";
    // The size after this field: 4 for "WAVE", 24 for the format chunk, 8 for the data header,
    // then the samples. 100 samples take 200 bytes, so 236 is written and the file has 244.
    putLittle(out, 36 + dataSize, 4);
    out += "WAVEfmt ";
    putLittle(out, 16, 4);
    putLittle(out, 1, 2);  // integer samples
    putLittle(out, channelCount, 2);
    putLittle(out, rate, 4);
    putLittle(out, rate * channelCount * 2, 4);
    putLittle(out, channelCount * 2, 2);
    putLittle(out, 16, 2);
    out += "data";
    putLittle(out, dataSize, 4);
    for (const std::int16_t sample : samples) {
        putLittle(out, static_cast<std::uint16_t>(sample), 2);
    }
    return out;
}

}  // namespace murmel
