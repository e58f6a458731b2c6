/*
 * Plays the user's part on a status menu. Choosing an entry first opens the menu, which lets the
 * owner replace the model through onMenuNeedsUpdate, so the lookup works on the refreshed menu.
 */
#include "platform/fake/FakeStatusItem.h"

namespace murmel {

void FakeStatusItem::setMenu(const MenuModel& model) {
    menu_ = model;
    ++menusSet_;
}

const MenuItem* FakeStatusItem::find(const std::vector<std::string>& path) const {
    return findMenuItem(menu_, path);
}

void FakeStatusItem::open() {
    if (onMenuNeedsUpdate) {
        onMenuNeedsUpdate();
    }
}

bool FakeStatusItem::choose(const std::vector<std::string>& path) {
    open();
    const MenuItem* item = find(path);
    if (item == nullptr || !item->enabled) {
        return false;
    }
    // Quit only sets a flag: no handler runs and no second refresh follows.
    if (item->kind == MenuItem::Kind::quit) {
        quitRequested_ = true;
        return true;
    }
    if (item->kind != MenuItem::Kind::action || !item->handler) {
        return false;
    }
    // The handler may replace the menu it belongs to while it runs.
    auto handler = item->handler;
    handler();
    if (onMenuNeedsUpdate) {
        onMenuNeedsUpdate();
    }
    return true;
}

}  // namespace murmel
