#pragma once

#include <QNetworkAccessManager>
#include <cstddef>

#include "platform/HttpClient.h"

namespace murmel {

// GETs over Qt's network access manager: never from a cache, redirects only
// from http to http(s) and from https to https, and an answer of the server
// counts as an answer whatever its HTTP status (an error page is a body).
// An answer larger than `largestBody`, or a request still unfinished after
// `longestRequest` (however steadily data arrives), is given up and fails like
// a lost connection. Main thread; needs a QCoreApplication.
class QtHttpClient final : public HttpClient {
public:
    struct Limits {
        // The documents fetched are a few hundred bytes.
        std::size_t largestBody = 1024 * 1024;
        Seconds longestRequest{60};
    };

    QtHttpClient();
    explicit QtHttpClient(Limits limits);
    ~QtHttpClient() override;

    void get(const std::string& url, Seconds timeout,
             std::function<void(HttpResponse)> completion) override;

private:
    Limits limits_;
    QNetworkAccessManager manager_;
};

}  // namespace murmel
