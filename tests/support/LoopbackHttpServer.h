#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace murmel::test {

// A tiny HTTP/1.1 server on 127.0.0.1 with a free port, run by the Qt event
// loop of the test: it answers each request for a known path with the answer
// set for it (404 otherwise) and closes the connection; or, for an endless
// answer, keeps sending until the client closes it.
class LoopbackHttpServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // Accept the request but never answer it.
        bool silent = false;
        // Send the head without a length, then the body again and again without
        // end: as fast as the connection takes it, or one byte every `trickle`.
        bool endless = false;
        std::chrono::milliseconds trickle{0};
    };

    LoopbackHttpServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { acceptAll(); });
    }

    bool isListening() const { return server_.isListening(); }
    int port() const { return server_.serverPort(); }
    // "http://127.0.0.1:<port>"
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }

    void answer(const std::string& path, Answer answer) { answers_[path] = std::move(answer); }

    // The head of every request received (request line and header lines).
    const std::vector<std::string>& requests() const { return requests_; }
    std::size_t requestCount() const { return requests_.size(); }
    // Body bytes of endless answers handed to the connections so far.
    long long endlessBytesSent() const { return endlessBytesSent_; }
    // Connections that the client closed (or that the server finished).
    int closedConnections() const { return closedConnections_; }

private:
    void acceptAll() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // The socket belongs to the server (its parent) until it closes.
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                received->append(socket->readAll());
                const auto end = received->indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                const std::string head = received->left(end).toStdString();
                received->clear();
                requests_.push_back(head);
                respond(*socket, head);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                ++closedConnections_;
                socket->deleteLater();
            });
        }
    }

    void respond(QTcpSocket& socket, const std::string& head) {
        // "GET /path HTTP/1.1"
        const auto first = head.find(' ');
        const auto second = head.find(' ', first + 1);
        const std::string path = head.substr(first + 1, second - first - 1);
        Answer answer{404, "<html><body>Not Found</body></html>", {}, false};
        if (auto it = answers_.find(path); it != answers_.end()) {
            answer = it->second;
        }
        if (answer.silent) {
            return;
        }
        if (answer.endless) {
            sendEndlessly(socket, answer);
            return;
        }
        std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\n" +
                               "Content-Length: " + std::to_string(answer.body.size()) + "\r\n" +
                               "Connection: close\r\n";
        for (const auto& [name, value] : answer.headers) {
            response += name + ": " + value + "\r\n";
        }
        response += "\r\n" + answer.body;
        socket.write(response.data(), static_cast<qint64>(response.size()));
        socket.disconnectFromHost();
    }

    void sendEndlessly(QTcpSocket& socket, const Answer& answer) {
        std::string head =
            "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\n" + "Connection: close\r\n";
        for (const auto& [name, value] : answer.headers) {
            head += name + ": " + value + "\r\n";
        }
        head += "\r\n";
        socket.write(head.data(), static_cast<qint64>(head.size()));
        const QByteArray body = QByteArray::fromStdString(answer.body.empty() ? "x" : answer.body);
        QTcpSocket* connection = &socket;
        if (answer.trickle.count() > 0) {
            // One byte at a time; the timer goes with the socket.
            auto* timer = new QTimer(connection);
            auto next = std::make_shared<qsizetype>(0);
            QObject::connect(timer, &QTimer::timeout, connection, [this, connection, body, next] {
                connection->write(body.mid(*next % body.size(), 1));
                ++*next;
                ++endlessBytesSent_;
            });
            timer->start(answer.trickle);
            return;
        }
        // Whenever what was handed over has gone out, hand over more.
        QByteArray chunk;
        while (chunk.size() < 64 * 1024) {
            chunk += body;
        }
        auto refill = [this, connection, chunk] {
            while (connection->bytesToWrite() < chunk.size()) {
                connection->write(chunk);
                endlessBytesSent_ += chunk.size();
            }
        };
        QObject::connect(connection, &QTcpSocket::bytesWritten, connection, refill);
        refill();
    }

    QTcpServer server_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> requests_;
    long long endlessBytesSent_ = 0;
    int closedConnections_ = 0;
};

}  // namespace murmel::test
