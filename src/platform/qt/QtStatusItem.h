#pragma once

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/StatusItem.h"

class QAction;

namespace murmel {

// The status item as a system tray icon with a QMenu. The menu's entries are
// kept from one model to the next (matched by id) and only what changed is
// set, so each QAction keeps its identity: tray hosts that show the menu
// through D-Bus may keep a copy of it and never ask before opening it. When no
// tray is running yet the icon still exists and appears once one arrives.
// Main thread; needs a QApplication.
class QtStatusItem final : public StatusItem {
public:
    QtStatusItem();
    ~QtStatusItem() override;
    QtStatusItem(const QtStatusItem&) = delete;
    QtStatusItem& operator=(const QtStatusItem&) = delete;

    void setMenu(const MenuModel& model) override;
    void setListening(bool listening) override;
    void setWarning(const std::string& warning) override;

    // For tests.
    QMenu& menu() { return *menu_; }
    QSystemTrayIcon& trayIcon() { return tray_; }
    bool isListening() const { return listening_; }
    const std::string& warning() const { return warning_; }

private:
    class KeyEquivalents;

    void update(QMenu& menu, const std::vector<MenuItem>& items);
    void choices(QMenu& menu, bool exclusive, QAction& action);
    void showState();
    QAction* make(QMenu& menu, const MenuItem& item);
    void apply(QAction& action, const MenuItem& item);
    void forget(QAction* action);
    void run(QAction* action);
    void menuNeedsUpdate();

    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon tray_;
    QIcon idleIcon_;
    QIcon listeningIcon_;
    QIcon warningIcon_;
    bool listening_ = false;
    std::string warning_;
    std::unique_ptr<KeyEquivalents> keyEquivalents_;
    std::unordered_map<const QAction*, std::function<void()>> handlers_;
};

}  // namespace murmel
