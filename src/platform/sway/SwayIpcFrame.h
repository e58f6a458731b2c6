#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmel {

// sway's IPC framing (the i3 one): the six bytes "i3-ipc", the payload length
// and the message type as 32-bit numbers in the machine's byte order, then the
// JSON payload. Replies carry the request's type; events set the high bit.
struct SwayIpcMessage {
    static constexpr std::uint32_t runCommand = 0;
    static constexpr std::uint32_t subscribe = 2;
    static constexpr std::uint32_t getVersion = 7;
    static constexpr std::uint32_t eventBit = 0x80000000u;
    static constexpr std::uint32_t workspaceEvent = eventBit | 0;
    static constexpr std::uint32_t bindingEvent = eventBit | 5;

    std::uint32_t type = 0;
    std::string payload;

    bool isEvent() const { return (type & eventBit) != 0; }

    // The message as it goes on the wire.
    std::string encode() const;
};

// Cuts a byte stream from sway into messages.
class SwayIpcReader {
public:
    // Larger payloads end the stream (a broken or hostile peer).
    static constexpr std::uint32_t kMaxPayload = 16u << 20;

    void append(std::string_view bytes);
    // The next complete message; none until one is complete, and none for ever
    // once the stream is broken.
    std::optional<SwayIpcMessage> next();
    // The stream does not start with the magic or announces too large a payload.
    bool broken() const { return broken_; }

private:
    std::string buffer_;
    bool broken_ = false;
};

}  // namespace murmel
