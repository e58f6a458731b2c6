#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Alerts.h"

namespace murmel {

// Records the alerts shown; the test answers them.
class FakeAlerts final : public Alerts {
public:
    struct Shown {
        Alert alert;
        std::function<void(std::optional<std::size_t>)> onAnswer;
        bool answered = false;
    };

    void show(Alert alert,
              std::function<void(std::optional<std::size_t> button)> onAnswer) override {
        shown_.push_back({std::move(alert), std::move(onAnswer), false});
    }

    // Test control.
    const std::vector<Shown>& shown() const { return shown_; }
    const Alert& last() const { return shown_.back().alert; }
    // The user chooses `button` (none: closes the alert) in alert `index`.
    // Returns false when there is no such open alert.
    bool answer(std::size_t index, std::optional<std::size_t> button) {
        if (index >= shown_.size() || shown_[index].answered) {
            return false;
        }
        shown_[index].answered = true;
        if (auto onAnswer = shown_[index].onAnswer) {
            onAnswer(button);
        }
        return true;
    }
    bool answerLast(std::optional<std::size_t> button) {
        return !shown_.empty() && answer(shown_.size() - 1, button);
    }

private:
    std::vector<Shown> shown_;
};

}  // namespace murmel
