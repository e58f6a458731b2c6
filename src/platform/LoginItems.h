#pragma once

#include <optional>
#include <string>

namespace murmel {

// Why starting at login could not be changed.
struct LoginItemError {
    // For the user, in a sentence.
    std::string message;
    // Everything known, for the log: what was done, where, and the system's
    // reason.
    std::string detail;

    bool operator==(const LoginItemError&) const = default;
};

// Whether Murmel starts by itself when the user logs in. Main thread.
class LoginItems {
public:
    virtual ~LoginItems() = default;

    // True when Murmel is set to start at login.
    virtual bool isEnabled() const = 0;
    // Each returns none on success; on failure nothing has changed.
    virtual std::optional<LoginItemError> enable() = 0;
    virtual std::optional<LoginItemError> disable() = 0;
};

}  // namespace murmel
