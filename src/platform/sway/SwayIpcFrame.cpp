/*
 * Turns messages into wire bytes and a byte stream back into messages. The reader gathers whatever
 * pieces arrive in buffer_, and next() cuts one whole message off the front per call, so callers
 * repeat it until it yields nothing. Once broken, it drops its buffer and ignores further input.
 */
#include "platform/sway/SwayIpcFrame.h"

#include <cstring>

namespace murmel {
namespace {

constexpr std::string_view kMagic = "i3-ipc";
constexpr std::size_t kHeaderSize = kMagic.size() + 2 * sizeof(std::uint32_t);

}  // namespace

std::string SwayIpcMessage::encode() const {
    std::string bytes(kMagic);
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(payload.size()), type};
    bytes.append(reinterpret_cast<const char*>(header), sizeof(header));
    bytes += payload;
    return bytes;
}

void SwayIpcReader::append(std::string_view bytes) {
    if (!broken_) {
        buffer_.append(bytes);
    }
}

std::optional<SwayIpcMessage> SwayIpcReader::next() {
    if (broken_) {
        return std::nullopt;
    }
    // Checks as much of the magic as has arrived: "i3-" may still become a header and waits, while
    // "i3x" breaks the stream at once.
    std::size_t magicSeen = std::min(buffer_.size(), kMagic.size());
    if (buffer_.compare(0, magicSeen, kMagic.substr(0, magicSeen)) != 0) {
        broken_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    if (buffer_.size() < kHeaderSize) {
        return std::nullopt;
    }
    std::uint32_t header[2];
    // Copied because the numbers start at offset 6, which need not be aligned for 32-bit reads.
    std::memcpy(header, buffer_.data() + kMagic.size(), sizeof(header));
    if (header[0] > kMaxPayload) {
        broken_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    // The header takes 6 + 8 = 14 bytes, so a payload of 5 is complete at 19; further bytes stay
    // for the next call.
    if (buffer_.size() < kHeaderSize + header[0]) {
        return std::nullopt;
    }
    SwayIpcMessage message{header[1], buffer_.substr(kHeaderSize, header[0])};
    buffer_.erase(0, kHeaderSize + header[0]);
    return message;
}

}  // namespace murmel
