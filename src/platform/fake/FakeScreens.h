#pragma once

#include <utility>
#include <vector>

#include "platform/Screens.h"

namespace murmel {

// Screens set by the test.
class FakeScreens final : public Screens {
public:
    explicit FakeScreens(std::vector<Screen> screens = {}) : screens_(std::move(screens)) {}

    std::vector<Screen> screens() const override { return screens_; }

    // Test control.
    // Replaces the screens without telling anyone.
    void setScreens(std::vector<Screen> screens) { screens_ = std::move(screens); }
    // Replaces the screens and reports the change, as the system does.
    void change(std::vector<Screen> screens) {
        screens_ = std::move(screens);
        if (onParametersChange) {
            onParametersChange();
        }
    }

private:
    std::vector<Screen> screens_;
};

}  // namespace murmel
