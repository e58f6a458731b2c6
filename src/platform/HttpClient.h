#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Clock.h"

namespace murmel {

// What one GET brought back. A transfer that got an answer from the server
// has a body (possibly empty, whatever the HTTP status) and no error; one that
// failed before or while receiving it (no connection, time-out, …) has the
// error's description and usually no body.
struct HttpResponse {
    std::optional<std::string> body;
    std::optional<std::string> error;
};

// Fetches small documents over HTTP(S). Main thread.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Starts one GET of `url`, always from the network (no cached answer is
    // used), giving up when nothing arrives for `timeout`. Only http and https
    // addresses are fetched, and redirects lead only to such addresses. Returns
    // at once; `completion` runs exactly once, later, on the main thread. No
    // completion runs once the client is gone.
    virtual void get(const std::string& url, Seconds timeout,
                     std::function<void(HttpResponse)> completion) = 0;
};

}  // namespace murmel
