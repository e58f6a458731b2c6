#pragma once

#include <QMessageBox>
#include <memory>
#include <vector>

#include "platform/Alerts.h"

namespace murmel {

// Alerts as message boxes that block nothing: each one opens in front of the
// other windows, and the answer arrives when the user has chosen. Main
// thread; needs a QApplication.
class QtAlerts final : public Alerts {
public:
    QtAlerts();
    ~QtAlerts() override;

    void show(Alert alert,
              std::function<void(std::optional<std::size_t> button)> onAnswer) override;

    // The alerts on screen now, oldest first (for tests).
    std::vector<QMessageBox*> openAlerts() const;

private:
    std::vector<std::unique_ptr<QMessageBox>> open_;
};

}  // namespace murmel
