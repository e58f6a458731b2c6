/*
 * Requests are framed by SwayIpcMessage and written at once, or gathered in outgoing_ until the
 * socket connects. Each request sent while open leaves an entry in waiting_, and replies are
 * matched to those entries purely by order, since a reply carries no request number. Incoming
 * bytes pass through reader_, which sorts out whole messages for readAvailable to hand on. An
 * error, a disconnect or unreadable data all end in close(), which answers the remaining entries
 * with nullopt.
 */
#include "platform/sway/SwayIpcConnection.h"

namespace murmel {

SwayIpcConnection::SwayIpcConnection(const QString& socketPath) {
    connect(&socket_, &QLocalSocket::connected, this, [this] {
        if (!outgoing_.empty()) {
            socket_.write(outgoing_.data(), static_cast<qint64>(outgoing_.size()));
            outgoing_.clear();
        }
    });
    connect(&socket_, &QLocalSocket::readyRead, this, &SwayIpcConnection::readAvailable);
    connect(&socket_, &QLocalSocket::errorOccurred, this,
            [this](QLocalSocket::LocalSocketError) { close(socket_.errorString().toStdString()); });
    connect(&socket_, &QLocalSocket::disconnected, this, [this] { close("sway went away"); });
    socket_.connectToServer(socketPath);
}

SwayIpcConnection::~SwayIpcConnection() {
    // The replies will never come; nobody is told.
    waiting_.clear();
    // socket_ is destroyed after waiting_ and may still emit disconnected while closing; without
    // this, close() could run on members already gone.
    socket_.disconnect(this);
}

void SwayIpcConnection::send(std::uint32_t type, const std::string& payload,
                             std::function<void(std::optional<std::string>)> onReply) {
    if (closed_) {
        if (onReply) {
            onReply(std::nullopt);
        }
        return;
    }
    std::string bytes = SwayIpcMessage{type, payload}.encode();
    if (socket_.state() == QLocalSocket::ConnectedState) {
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    } else {
        outgoing_ += bytes;
    }
    // An empty onReply is queued too: its reply still arrives and must use up a place, or later
    // replies would reach the wrong callback.
    waiting_.push_back(std::move(onReply));
}

void SwayIpcConnection::closeWhenIdle() {
    onEvent = nullptr;
    onClosed = nullptr;
    closeWhenIdle_ = true;
    if (closed_ || waiting_.empty()) {
        deleteLater();
    } else if (socket_.state() == QLocalSocket::ConnectedState) {
        socket_.flush();
    }
}

void SwayIpcConnection::readAvailable() {
    QByteArray bytes = socket_.readAll();
    reader_.append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    while (std::optional<SwayIpcMessage> message = reader_.next()) {
        if (message->isEvent()) {
            if (auto handler = onEvent) {
                handler(*message);
            }
        } else if (!waiting_.empty()) {
            // Taken off the queue before the call, so that a callback may itself call send().
            auto onReply = std::move(waiting_.front());
            waiting_.pop_front();
            if (onReply) {
                onReply(std::move(message->payload));
            }
        }
        if (closed_) {
            return;
        }
    }
    if (closeWhenIdle_ && waiting_.empty()) {
        deleteLater();
        return;
    }
    if (reader_.broken()) {
        socket_.abort();
        close("unreadable data from sway");
    }
}

void SwayIpcConnection::close(const std::string& reason) {
    // An error is often followed by disconnected; the first reason stands and onClosed is not
    // called again.
    if (closed_) {
        return;
    }
    // Set before the callbacks run, so a send() from one of them is answered with nullopt at once
    // instead of being queued.
    closed_ = true;
    closeReason_ = reason;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& onReply : waiting) {
        if (onReply) {
            onReply(std::nullopt);
        }
    }
    if (auto handler = onClosed) {
        handler(reason);
    }
    if (closeWhenIdle_) {
        deleteLater();
    }
}

}  // namespace murmel
