#pragma once

#include <string>
#include <vector>

#include "platform/Notifications.h"

namespace murmel {

// Records the notifications posted; the test clicks them.
class FakeNotifications final : public Notifications {
public:
    struct Posted {
        std::string identifier;
        std::string title;
        std::string body;
        std::string url;
        bool operator==(const Posted&) const = default;
    };

    void post(const std::string& identifier, const std::string& title, const std::string& body,
              const std::string& url) override {
        posted_.push_back({identifier, title, body, url});
    }

    // Test control.
    const std::vector<Posted>& posted() const { return posted_; }
    void clear() { posted_.clear(); }
    // The user clicks a notification carrying `url`.
    void click(const std::string& url) {
        if (onActivate) {
            onActivate(url);
        }
    }

private:
    std::vector<Posted> posted_;
};

}  // namespace murmel
