#pragma once

#include <optional>
#include <utility>

#include "platform/LoginItems.h"

namespace murmel {

// Login-item registration in memory, with failures the test arranges.
class FakeLoginItems final : public LoginItems {
public:
    bool isEnabled() const override { return enabled_; }
    std::optional<LoginItemError> enable() override { return change(true); }
    std::optional<LoginItemError> disable() override { return change(false); }

    // Test control.
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // Every later enable or disable fails with `error` (none: they succeed).
    void setFailure(std::optional<LoginItemError> error) { failure_ = std::move(error); }
    int enableCalls() const { return enableCalls_; }
    int disableCalls() const { return disableCalls_; }

private:
    std::optional<LoginItemError> change(bool enabled) {
        ++(enabled ? enableCalls_ : disableCalls_);
        if (failure_) {
            return failure_;
        }
        enabled_ = enabled;
        return std::nullopt;
    }

    bool enabled_ = false;
    std::optional<LoginItemError> failure_;
    int enableCalls_ = 0;
    int disableCalls_ = 0;
};

}  // namespace murmel
