#pragma once

#include <QNetworkAccessManager>

#include "platform/HttpClient.h"

namespace murmel {

// GETs over Qt's network access manager: never from a cache, redirects only
// from http to http(s) and from https to https, and an answer of the server
// counts as an answer whatever its HTTP status (an error page is a body).
// Main thread; needs a QCoreApplication.
class QtHttpClient final : public HttpClient {
public:
    QtHttpClient();
    ~QtHttpClient() override;

    void get(const std::string& url, Seconds timeout,
             std::function<void(HttpResponse)> completion) override;

private:
    QNetworkAccessManager manager_;
};

}  // namespace murmel
