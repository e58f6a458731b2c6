/*
 * Builds menu entries as plain values and finds them again by title. The factories begin with a
 * default MenuItem, an enabled action without a handler, and set just the fields in which their
 * entry differs; the check-mark entries are layered, one factory calling the next simpler one and
 * adding a flag. The lookup walks a finished tree, one level per title.
 */
#include "menubar/MenuModel.h"

#include <utility>

namespace murmel {

MenuItem MenuItem::action(std::string id, std::string title, std::function<void()> handler,
                          std::string keyEquivalent) {
    MenuItem item;
    item.id = std::move(id);
    item.title = std::move(title);
    item.handler = std::move(handler);
    item.keyEquivalent = std::move(keyEquivalent);
    return item;
}

MenuItem MenuItem::choice(std::string id, std::string title, bool marked,
                          std::function<void()> handler) {
    // No key is passed on, so keyEquivalent stays empty for choices and for the options built on
    // them.
    MenuItem item = action(std::move(id), std::move(title), std::move(handler));
    item.checkable = true;
    item.marked = marked;
    return item;
}

MenuItem MenuItem::option(std::string id, std::string title, bool marked,
                          std::function<void()> handler) {
    MenuItem item = choice(std::move(id), std::move(title), marked, std::move(handler));
    item.exclusive = true;
    return item;
}

MenuItem MenuItem::label(std::string id, std::string title) {
    MenuItem item;
    item.id = std::move(id);
    item.title = std::move(title);
    item.enabled = false;
    return item;
}

MenuItem MenuItem::separator(std::string id) {
    MenuItem item;
    item.kind = Kind::separator;
    item.id = std::move(id);
    return item;
}

MenuItem MenuItem::submenu(std::string id, std::string title, std::vector<MenuItem> items) {
    MenuItem item;
    item.kind = Kind::submenu;
    item.id = std::move(id);
    item.title = std::move(title);
    item.items = std::move(items);
    return item;
}

MenuItem MenuItem::quit(std::string id, std::string title, std::string keyEquivalent) {
    MenuItem item;
    item.kind = Kind::quit;
    item.id = std::move(id);
    item.title = std::move(title);
    item.keyEquivalent = std::move(keyEquivalent);
    return item;
}

// An empty path gives nullptr. The result points into `model`, so it must not be used after the
// vector holding the item has changed or gone.
const MenuItem* findMenuItem(const MenuModel& model, const std::vector<std::string>& path) {
    const MenuModel* level = &model;
    const MenuItem* found = nullptr;
    for (const std::string& title : path) {
        found = nullptr;
        if (level == nullptr) {
            return nullptr;
        }
        for (const MenuItem& item : *level) {
            // The first of several siblings with the same title wins; the others are not tried if
            // the rest of the path fails below it.
            if (item.kind != MenuItem::Kind::separator && item.title == title) {
                found = &item;
                break;
            }
        }
        if (found == nullptr) {
            return nullptr;
        }
        // Any other entry has no level below it: a path ending here still returns it, but one more
        // title makes the search fail.
        level = found->kind == MenuItem::Kind::submenu ? &found->items : nullptr;
    }
    return found;
}

}  // namespace murmel
