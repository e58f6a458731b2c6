#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/HttpClient.h"

namespace murmel {

// Records the GETs it is asked for; the test answers them.
class FakeHttpClient final : public HttpClient {
public:
    struct Request {
        std::string url;
        Seconds timeout{0};
        std::function<void(HttpResponse)> completion;
        bool answered = false;
    };

    void get(const std::string& url, Seconds timeout,
             std::function<void(HttpResponse)> completion) override {
        requests_.push_back({url, timeout, std::move(completion), false});
    }

    // Test control.
    const std::vector<Request>& requests() const { return requests_; }
    std::size_t unansweredCount() const {
        std::size_t count = 0;
        for (const auto& request : requests_) {
            count += request.answered ? 0 : 1;
        }
        return count;
    }
    // Completes the oldest unanswered request (as the main thread would).
    // Returns false when none is waiting.
    bool respond(HttpResponse response) {
        for (std::size_t i = 0; i < requests_.size(); ++i) {
            if (!requests_[i].answered) {
                return respond(i, std::move(response));
            }
        }
        return false;
    }
    bool respond(std::size_t index, HttpResponse response) {
        if (index >= requests_.size() || requests_[index].answered) {
            return false;
        }
        requests_[index].answered = true;
        auto completion = requests_[index].completion;  // the call may add requests
        completion(std::move(response));
        return true;
    }
    bool respondWithBody(std::string body) { return respond({std::move(body), std::nullopt}); }
    bool fail(std::string error) { return respond({std::nullopt, std::move(error)}); }

private:
    std::vector<Request> requests_;
};

}  // namespace murmel
