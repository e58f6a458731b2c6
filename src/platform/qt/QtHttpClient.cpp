#include "platform/qt/QtHttpClient.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <chrono>
#include <utility>

#include "updates/WebUrl.h"

namespace murmel {
namespace {

// Failures of the connection itself (refused, reset, timed out, TLS, …), as
// opposed to the errors Qt derives from an HTTP status the server did send.
bool isTransferFailure(QNetworkReply::NetworkError error) {
    return error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
}

HttpResponse responseOf(QNetworkReply& reply) {
    const bool answered = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (answered && !isTransferFailure(reply.error())) {
        return {reply.readAll().toStdString(), std::nullopt};
    }
    return {std::nullopt, reply.errorString().toStdString()};
}

}  // namespace

QtHttpClient::QtHttpClient() {
    manager_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    manager_.setCache(nullptr);
}

QtHttpClient::~QtHttpClient() = default;

void QtHttpClient::get(const std::string& url, Seconds timeout,
                       std::function<void(HttpResponse)> completion) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!isWebUrl(url) || !address.isValid()) {
        // Answered later, like every other request.
        QMetaObject::invokeMethod(
            &manager_,
            [completion = std::move(completion)] {
                completion({std::nullopt, "not an http or https address"});
            },
            Qt::QueuedConnection);
        return;
    }

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
    request.setTransferTimeout(static_cast<int>(std::max<long long>(1, milliseconds.count())));

    // The reply belongs to the manager: when the client goes, so do its
    // replies, and their completions never run.
    QNetworkReply* reply = manager_.get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, completion = std::move(completion)] {
                         reply->deleteLater();
                         completion(responseOf(*reply));
                     });
}

}  // namespace murmel
