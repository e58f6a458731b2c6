#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmel {

// A message for the user with a choice of buttons.
struct Alert {
    std::string message;
    std::string informativeText;
    // Titles, the first one the default; none gives a single "OK".
    std::vector<std::string> buttons;

    bool operator==(const Alert&) const = default;
};

// Shows alerts without blocking: the answer comes later, through a callback.
// Main thread.
class Alerts {
public:
    virtual ~Alerts() = default;

    // Shows `alert` in front of every other window and returns at once.
    // `onAnswer` (skipped when empty) runs once on the main thread with the
    // index of the chosen button (0 for the first), or none when the alert was
    // closed without a choice.
    virtual void show(Alert alert,
                      std::function<void(std::optional<std::size_t> button)> onAnswer) = 0;
};

}  // namespace murmel
