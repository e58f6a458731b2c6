#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/StatusItem.h"

namespace murmel {

// A status item that keeps the last menu it was given and lets a test open it
// and choose its entries like the user would.
class FakeStatusItem final : public StatusItem {
public:
    void setMenu(const MenuModel& model) override;
    void setListening(bool listening) override { listening_ = listening; }
    void setWarning(const std::string& warning) override { warning_ = warning; }

    // Test control.
    const MenuModel& menu() const { return menu_; }
    // The entry reached through these titles in the current menu, or none.
    const MenuItem* find(const std::vector<std::string>& path) const;
    int menusSet() const { return menusSet_; }
    // None until setListening was called.
    std::optional<bool> listening() const { return listening_; }
    // The warning shown with the icon; empty for none.
    const std::string& warning() const { return warning_; }
    // The menu is about to open: asks for a fresh one.
    void open();
    // Opens the menu and chooses the entry reached through `path`: runs its
    // handler, then asks for a fresh menu, as the platform does. Returns false,
    // doing nothing more, when there is no enabled action or quit entry there.
    bool choose(const std::vector<std::string>& path);
    // Whether the quit entry was chosen.
    bool quitRequested() const { return quitRequested_; }

private:
    MenuModel menu_;
    int menusSet_ = 0;
    std::optional<bool> listening_;
    std::string warning_;
    bool quitRequested_ = false;
};

}  // namespace murmel
