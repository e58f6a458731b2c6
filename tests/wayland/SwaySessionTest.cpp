// The Wayland test session itself: the tests run as an unprivileged user (sway
// refuses root) beside a headless sway that answers on both of its sockets,
// with a PulseAudio server of their own.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace murmel {
namespace {

// Checks what the session must provide, using plain blocking POSIX calls and no event loop. The
// first test looks at the user and the environment, then connects to each server's socket; the
// second exchanges one raw IPC message with sway. An unset variable reads as an empty string here,
// and UnixSocket treats an empty path as not connected, so a missing setting ends in a failed
// expectation.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A connected Unix stream socket, closed on destruction.
class UnixSocket {
public:
    // Any failure leaves the descriptor at -1, to be asked about through connected().
    explicit UnixSocket(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must leave room for its terminating zero, which the copy below includes.
        if (path.empty() || path.size() >= sizeof(address.sun_path)) {
            return;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 &&
            connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~UnixSocket() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // A copy would close the same descriptor twice.
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// A stream may deliver 8 bytes as 3 and then 5, hence the loop. An early end counts as failure; a
// size of 0 succeeds without reading.
bool readExactly(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t got = read(fd, bytes, size);
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

TEST(SwaySessionTest, RunsUnprivilegedBesideSwayAndTheSoundServer) {
    ASSERT_FALSE(environment("WAYLAND_DISPLAY").empty() || environment("SWAYSOCK").empty())
        << "no sway session: run the Wayland tests through scripts/test "
           "(or scripts/with-desktop scripts/with-sway ctest -L wayland)";
    EXPECT_NE(geteuid(), 0U);
    EXPECT_TRUE(environment("DISPLAY").empty());

    struct Socket {
        const char* what;
        std::string path;
    };
    std::string pulse = environment("PULSE_SERVER");
    // WAYLAND_DISPLAY is taken as a name inside the runtime directory, and "unix:" is cut from the
    // PulseAudio address to leave a path.
    const std::vector<Socket> sockets = {
        {"Wayland display", environment("XDG_RUNTIME_DIR") + "/" + environment("WAYLAND_DISPLAY")},
        {"sway IPC", environment("SWAYSOCK")},
        {"PulseAudio", pulse.rfind("unix:", 0) == 0 ? pulse.substr(5) : pulse},
    };
    for (const Socket& socket : sockets) {
        EXPECT_TRUE(UnixSocket(socket.path).connected()) << socket.what << " at " << socket.path;
    }
}

TEST(SwaySessionTest, SwayAnswersItsVersionOverIpc) {
    UnixSocket ipc(environment("SWAYSOCK"));
    ASSERT_TRUE(ipc.connected());
    // i3-ipc framing: magic, payload length, message type (7: get_version).
    std::string request = "i3-ipc";
    // Length 0, as this request has no payload: 6 bytes of magic and 8 of header make 14. The
    // integers go out in the machine's own byte order.
    const std::uint32_t header[2] = {0, 7};
    request.append(reinterpret_cast<const char*>(header), sizeof(header));
    ASSERT_EQ(write(ipc.fd(), request.data(), request.size()),
              static_cast<ssize_t>(request.size()));

    char magic[6];
    std::uint32_t replyHeader[2];
    ASSERT_TRUE(readExactly(ipc.fd(), magic, sizeof(magic)));
    ASSERT_TRUE(readExactly(ipc.fd(), replyHeader, sizeof(replyHeader)));
    EXPECT_EQ(std::string(magic, sizeof(magic)), "i3-ipc");
    EXPECT_EQ(replyHeader[1], 7U);
    // The first header field gives the payload's length, so exactly that much is read and the call
    // does not block for more.
    std::string payload(replyHeader[0], '\0');
    ASSERT_TRUE(readExactly(ipc.fd(), payload.data(), payload.size()));
    EXPECT_NE(payload.find("\"variant\": \"sway\""), std::string::npos) << payload;
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
