#pragma once

#include <functional>
#include <string>

namespace murmel {

// The desktop's notifications. Main thread.
class Notifications {
public:
    virtual ~Notifications() = default;

    // Shows a notification at once. One posted with the identifier of an
    // earlier one replaces it. A click on it reports `url` through `onActivate`.
    virtual void post(const std::string& identifier, const std::string& title,
                      const std::string& body, const std::string& url) = 0;

    // The user clicked a notification posted here; the argument is the address
    // it was posted with. Main thread; skipped when empty.
    std::function<void(const std::string& url)> onActivate;
};

}  // namespace murmel
