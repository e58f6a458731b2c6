#pragma once

#include <QLocalSocket>
#include <QObject>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/sway/SwayIpcFrame.h"

namespace murmel {

// One connection to sway's IPC socket, read from the Qt event loop. Requests
// are answered in order; events come to onEvent. Nothing blocks: requests made
// while connecting wait in the socket's buffer.
class SwayIpcConnection : public QObject {
public:
    explicit SwayIpcConnection(const QString& socketPath);
    ~SwayIpcConnection() override;

    // Sends a request; `onReply` gets the reply's payload, or none when the
    // connection ends first.
    void send(std::uint32_t type, const std::string& payload,
              std::function<void(std::optional<std::string>)> onReply);
    // Hands the connection over to itself: it goes (deleteLater) once every
    // request has its reply or the connection ends, and calls nothing any
    // more. sway drops what a client sent once that client has hung up, so
    // closing at once would lose the last requests. Main thread only.
    void closeWhenIdle();

    bool isClosed() const { return closed_; }
    // Why the connection ended (empty while it stands).
    const std::string& closeReason() const { return closeReason_; }
    // No request awaits its reply.
    bool isIdle() const { return waiting_.empty(); }

    std::function<void(const SwayIpcMessage&)> onEvent;
    std::function<void(const std::string& reason)> onClosed;

private:
    void readAvailable();
    void close(const std::string& reason);

    QLocalSocket socket_;
    SwayIpcReader reader_;
    std::string outgoing_;  // requests made before the connection stood
    std::deque<std::function<void(std::optional<std::string>)>> waiting_;
    bool closed_ = false;
    std::string closeReason_;
    bool closeWhenIdle_ = false;
};

}  // namespace murmel
