#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace murmel::test {

// A tiny HTTP/1.1 server on 127.0.0.1 with a free port, run by the Qt event
// loop of the test: it answers each request for a known path with the answer
// set for it (404 otherwise) and closes the connection.
class LoopbackHttpServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // Accept the request but never answer it.
        bool silent = false;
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
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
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

    QTcpServer server_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> requests_;
};

}  // namespace murmel::test
