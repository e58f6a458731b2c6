#include "platform/qt/QtStatusItem.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <vector>

#include "platform/qt/TrayIcon.h"

namespace murmel {

namespace {

// Dynamic properties of the actions: the kind of entry they show and the
// colour of their swatch (so that an unchanged icon is not set again).
constexpr const char* kKindProperty = "murmelKind";
constexpr const char* kSwatchProperty = "murmelSwatch";

QString menuText(const std::string& title) {
    // "&" marks a mnemonic in a menu; titles mean it literally.
    return QString::fromStdString(title).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The enabled entry of `menu` or its submenus whose key equivalent is `key`.
QAction* actionForKey(const QMenu& menu, QKeyCombination key) {
    for (QAction* action : menu.actions()) {
        if (auto* submenu = action->menu<QMenu*>()) {
            if (QAction* found = actionForKey(*submenu, key)) {
                return found;
            }
        } else if (action->isEnabled() && !action->isSeparator() && !action->shortcut().isEmpty() &&
                   action->shortcut()[0] == key) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace

// Qt runs the shortcuts of a menu's entries only for menus reached from a
// window's menu bar. A tray menu is reached from none, so its key equivalents
// are matched here, while the menu (or one of its submenus) has the keyboard.
class QtStatusItem::KeyEquivalents final : public QObject {
public:
    explicit KeyEquivalents(QMenu& root) : root_(root) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return QObject::eventFilter(watched, event);
        }
        auto* press = static_cast<QKeyEvent*>(event);
        QKeyCombination key(press->modifiers() & ~Qt::KeypadModifier, Qt::Key(press->key()));
        QAction* action = actionForKey(root_, key);
        if (action == nullptr) {
            return QObject::eventFilter(watched, event);
        }
        // Close the open menus first, as choosing an entry with the mouse does.
        for (int depth = 0; depth < 16 && QApplication::activePopupWidget() != nullptr; ++depth) {
            QApplication::activePopupWidget()->close();
        }
        action->trigger();
        return true;
    }

private:
    QMenu& root_;
};

QtStatusItem::QtStatusItem()
    : menu_(std::make_unique<QMenu>()),
      idleIcon_(TrayIcon::icon(TrayIcon::State::idle)),
      listeningIcon_(TrayIcon::icon(TrayIcon::State::listening)),
      warningIcon_(TrayIcon::icon(TrayIcon::State::warning)),
      keyEquivalents_(std::make_unique<KeyEquivalents>(*menu_)) {
    menu_->installEventFilter(keyEquivalents_.get());
    QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] { menuNeedsUpdate(); });
    // A click opens the menu too, where the tray reports it rather than
    // opening the menu itself.
    QObject::connect(&tray_, &QSystemTrayIcon::activated, menu_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) {
                             menu_->popup(QCursor::pos());
                         }
                     });
    tray_.setIcon(idleIcon_);
    tray_.setToolTip(QStringLiteral("Murmel"));
    tray_.setContextMenu(menu_.get());
    tray_.show();
}

QtStatusItem::~QtStatusItem() {
    tray_.hide();
    tray_.setContextMenu(nullptr);
}

void QtStatusItem::setListening(bool listening) {
    if (listening == listening_) {
        return;
    }
    listening_ = listening;
    showState();
}

void QtStatusItem::setWarning(const std::string& warning) {
    if (warning == warning_) {
        return;
    }
    warning_ = warning;
    showState();
}

void QtStatusItem::showState() {
    if (listening_) {
        tray_.setIcon(listeningIcon_);
    } else {
        tray_.setIcon(warning_.empty() ? idleIcon_ : warningIcon_);
    }
    tray_.setToolTip(warning_.empty()
                         ? QStringLiteral("Murmel")
                         : QStringLiteral("Murmel: ") + QString::fromStdString(warning_));
}

void QtStatusItem::setMenu(const MenuModel& model) {
    update(*menu_, model);
}

void QtStatusItem::update(QMenu& menu, const std::vector<MenuItem>& items) {
    std::unordered_map<std::string, QAction*> existing;
    for (QAction* action : menu.actions()) {
        existing.emplace(action->objectName().toStdString(), action);
    }
    std::vector<QAction*> wanted;
    for (const MenuItem& item : items) {
        QAction* action = nullptr;
        if (auto it = existing.find(item.id); it != existing.end()) {
            if (it->second->property(kKindProperty).toInt() == static_cast<int>(item.kind)) {
                action = it->second;
            }
            existing.erase(it);  // a second entry with the same id gets its own
        }
        if (action == nullptr) {
            action = make(menu, item);
        }
        apply(*action, item);
        choices(menu, item.exclusive, *action);
        wanted.push_back(action);
    }

    // Order: move only what is out of place; an action that stays in place is
    // not touched.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        QList<QAction*> now = menu.actions();
        if (static_cast<qsizetype>(i) < now.size() && now[i] == wanted[i]) {
            continue;
        }
        QAction* before = static_cast<qsizetype>(i) < now.size() ? now[i] : nullptr;
        menu.insertAction(before, wanted[i]);
    }
    for (QAction* action : menu.actions()) {
        if (std::find(wanted.begin(), wanted.end(), action) == wanted.end()) {
            menu.removeAction(action);
            forget(action);
        }
    }
}

void QtStatusItem::choices(QMenu& menu, bool exclusive, QAction& action) {
    // The exclusive choices of a menu form one group, which the style draws as
    // radio items.
    if (!exclusive) {
        if (QActionGroup* group = action.actionGroup()) {
            group->removeAction(&action);
        }
        return;
    }
    auto* group = menu.findChild<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly);
    if (group == nullptr) {
        group = new QActionGroup(&menu);  // owned by the menu
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    }
    if (action.actionGroup() != group) {
        group->addAction(&action);
    }
}

QAction* QtStatusItem::make(QMenu& menu, const MenuItem& item) {
    QAction* action = nullptr;
    if (item.kind == MenuItem::Kind::submenu) {
        auto* submenu = new QMenu(&menu);  // owned by the menu
        submenu->installEventFilter(keyEquivalents_.get());
        action = submenu->menuAction();
    } else {
        action = new QAction(&menu);  // owned by the menu
        action->setSeparator(item.kind == MenuItem::Kind::separator);
        if (item.kind == MenuItem::Kind::quit) {
            QObject::connect(action, &QAction::triggered, action, [] { QCoreApplication::quit(); });
        } else if (item.kind == MenuItem::Kind::action) {
            QObject::connect(action, &QAction::triggered, action, [this, action] { run(action); });
        }
    }
    action->setObjectName(QString::fromStdString(item.id));
    action->setProperty(kKindProperty, static_cast<int>(item.kind));
    action->setShortcutVisibleInContextMenu(true);
    return action;
}

void QtStatusItem::apply(QAction& action, const MenuItem& item) {
    if (item.kind == MenuItem::Kind::separator) {
        return;
    }
    action.setText(menuText(item.title));
    action.setEnabled(item.enabled);
    action.setCheckable(item.checkable);
    action.setChecked(item.checkable && item.marked);

    QKeySequence shortcut = QKeySequence::fromString(QString::fromStdString(item.keyEquivalent),
                                                     QKeySequence::PortableText);
    if (action.shortcut() != shortcut) {
        action.setShortcut(shortcut);
    }
    QString swatch = item.swatch ? QString::fromStdString(item.swatch->hexString()) +
                                       (item.marked ? QStringLiteral("+") : QString())
                                 : QString();
    if (action.property(kSwatchProperty).toString() != swatch) {
        action.setProperty(kSwatchProperty, swatch);
        action.setIcon(item.swatch ? TrayIcon::swatch(*item.swatch, item.marked) : QIcon());
    }

    if (item.kind == MenuItem::Kind::submenu) {
        action.menu<QMenu*>()->setTitle(menuText(item.title));
        update(*action.menu<QMenu*>(), item.items);
    } else if (item.kind == MenuItem::Kind::action) {
        handlers_[&action] = item.handler;
    }
}

void QtStatusItem::forget(QAction* action) {
    handlers_.erase(action);
    if (auto* submenu = action->menu<QMenu*>()) {
        for (QAction* inner : submenu->actions()) {
            forget(inner);
        }
        // The submenu owns its menu action; it may be the one running now.
        submenu->deleteLater();
    } else {
        action->deleteLater();
    }
}

void QtStatusItem::run(QAction* action) {
    auto it = handlers_.find(action);
    if (it == handlers_.end() || !it->second) {
        return;
    }
    // The handler may change the menu, and with it the stored handler.
    auto handler = it->second;
    handler();
    menuNeedsUpdate();
}

void QtStatusItem::menuNeedsUpdate() {
    if (onMenuNeedsUpdate) {
        auto callback = onMenuNeedsUpdate;
        callback();
    }
}

}  // namespace murmel
