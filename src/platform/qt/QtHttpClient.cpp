#include "platform/qt/QtHttpClient.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "platform/qt/QtWebUrl.h"

namespace murmel {
namespace {

// Failures of the connection itself (refused, reset, timed out, TLS, …), as
// opposed to the errors Qt derives from an HTTP status the server did send.
bool isTransferFailure(QNetworkReply::NetworkError error) {
    return error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
}

int milliseconds(Seconds duration) {
    const auto count = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    return static_cast<int>(std::clamp<long long>(count, 1, std::numeric_limits<int>::max()));
}

constexpr qint64 kReadBufferSize = 64 * 1024;

std::string secondsText(Seconds duration) {
    std::ostringstream text;
    text << duration.count();
    return text.str();
}

// One request under way: the body so far, and why it was given up, if it was.
struct Transfer {
    QByteArray body;
    std::optional<std::string> failure;
};

HttpResponse responseOf(QNetworkReply& reply, Transfer& transfer) {
    if (transfer.failure) {
        return {std::nullopt, transfer.failure};
    }
    const bool answered = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (answered && !isTransferFailure(reply.error())) {
        return {transfer.body.toStdString(), std::nullopt};
    }
    return {std::nullopt, reply.errorString().toStdString()};
}

}  // namespace

QtHttpClient::QtHttpClient() : QtHttpClient(Limits{}) {}

QtHttpClient::QtHttpClient(Limits limits) : limits_(limits) {
    manager_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    manager_.setCache(nullptr);
}

QtHttpClient::~QtHttpClient() = default;

void QtHttpClient::get(const std::string& url, Seconds timeout,
                       std::function<void(HttpResponse)> completion) {
    const auto address = qtWebUrl(url);
    if (!address) {
        // Answered later, like every other request.
        QMetaObject::invokeMethod(
            &manager_,
            [completion = std::move(completion)] {
                completion({std::nullopt, "not an http or https address"});
            },
            Qt::QueuedConnection);
        return;
    }

    QNetworkRequest request(*address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(milliseconds(timeout));

    // The reply belongs to the manager: when the client goes, so do its
    // replies (with their timers), and their completions never run.
    QNetworkReply* reply = manager_.get(request);
    // Qt stops reading from the connection while this much waits unread. An
    // unlimited buffer fills as fast as the server sends, and an aborted reply
    // would go on draining the connection.
    reply->setReadBufferSize(kReadBufferSize);
    auto transfer = std::make_shared<Transfer>();
    // Aborting finishes the reply at once, with the reason recorded first.
    auto giveUp = [reply, transfer](std::string reason) {
        if (!transfer->failure) {
            transfer->failure = std::move(reason);
            reply->abort();
        }
    };
    const auto largest = static_cast<qint64>(limits_.largestBody);
    const std::string tooLarge =
        "the answer is larger than " + std::to_string(limits_.largestBody) + " bytes";

    // The body is taken as it arrives, so that no more than the limit is ever
    // held; a declared length beyond it is refused before any of it comes.
    QObject::connect(
        reply, &QNetworkReply::metaDataChanged, reply, [reply, giveUp, largest, tooLarge] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > largest) {
                giveUp(tooLarge);
            }
        });
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, transfer, giveUp, largest, tooLarge] {
                         if (transfer->body.size() + reply->bytesAvailable() > largest) {
                             giveUp(tooLarge);
                             return;
                         }
                         transfer->body += reply->readAll();
                     });
    // A redirect's own body is not the answer.
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [transfer](const QUrl&) { transfer->body.clear(); });

    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply,
                     [giveUp, longest = secondsText(limits_.longestRequest)] {
                         giveUp("no complete answer within " + longest + " seconds");
                     });
    deadline->start(milliseconds(limits_.longestRequest));

    QObject::connect(
        reply, &QNetworkReply::finished, reply,
        [reply, deadline, transfer, largest, tooLarge, completion = std::move(completion)] {
            deadline->stop();
            reply->deleteLater();
            if (!transfer->failure && reply->bytesAvailable() > 0) {
                if (transfer->body.size() + reply->bytesAvailable() > largest) {
                    transfer->failure = tooLarge;
                } else {
                    transfer->body += reply->readAll();
                }
            }
            completion(responseOf(*reply, *transfer));
        });
}

}  // namespace murmel
