#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/Color.h"

namespace murmel {

// One entry of a menu as plain data. A status item shows it and runs its
// handler when the user chooses it. Every item that does something is an
// action item with a handler; the rest (separators, submenu holders, the
// disabled header) are inert.
struct MenuItem {
    enum class Kind : std::uint8_t {
        action,     // runs `handler` when chosen; inert without one
        separator,  // a line between groups
        submenu,    // opens `items`
        quit,       // ends the application; carried out by the platform itself
    };

    Kind kind = Kind::action;
    // Names the item among its siblings and stays the same from one build of
    // the menu to the next, so that the platform can keep the same on-screen
    // entry and only change what changed.
    std::string id;
    std::string title;
    // The key that chooses the item while the menu is open, as the platform
    // shows it ("Ctrl+H"); empty for none.
    std::string keyEquivalent;
    bool enabled = true;
    // A choice or a switch: the entry has room for a check mark, shown when
    // `marked`. Commands are not checkable and never marked.
    bool checkable = false;
    bool marked = false;
    // One of a set of choices of which exactly one holds (a radio item);
    // a plain checkable item is a switch.
    bool exclusive = false;
    // A small round sample of this colour beside the title.
    std::optional<Color> swatch;
    // The entries of a submenu, in order.
    std::vector<MenuItem> items;
    std::function<void()> handler;

    // A command: runs `handler` when chosen.
    static MenuItem action(std::string id, std::string title, std::function<void()> handler,
                           std::string keyEquivalent = {});
    // A choice of a list or a switch, with its check mark.
    static MenuItem choice(std::string id, std::string title, bool marked,
                           std::function<void()> handler);
    // One of several exclusive choices of a list, marked when it is the one
    // in effect.
    static MenuItem option(std::string id, std::string title, bool marked,
                           std::function<void()> handler);
    // An entry that only shows its title and cannot be chosen.
    static MenuItem label(std::string id, std::string title);
    static MenuItem separator(std::string id);
    static MenuItem submenu(std::string id, std::string title, std::vector<MenuItem> items);
    static MenuItem quit(std::string id, std::string title, std::string keyEquivalent);
};

// The entries of a menu, top to bottom.
using MenuModel = std::vector<MenuItem>;

// The item of `model` reached through the titles of `path` (a submenu's
// title, then an entry of it, and so on); none when there is none.
const MenuItem* findMenuItem(const MenuModel& model, const std::vector<std::string>& path);

}  // namespace murmel
