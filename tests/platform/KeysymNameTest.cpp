// The keysym names of the virtual keys against xkbcommon's own US layout: each
// key of the X11 key table (X keycodes are xkb's evdev keycodes) must give the
// keysym that our table names, with Num Lock on for the keypad digits.
#include "keys/KeysymName.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <set>
#include <string>

#include "platform/x11/X11KeyTable.h"

namespace murmel {
namespace {

TEST(KeysymNameTest, EveryNamedKeyGivesThatKeysymOnTheUsLayout) {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref);
    ASSERT_NE(context, nullptr);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS),
        xkb_keymap_unref);
    ASSERT_NE(keymap, nullptr);
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap.get()),
                                                                 xkb_state_unref);
    xkb_mod_index_t numLock = xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_NUM);
    xkb_state_update_mask(state.get(), 0, 0, 1u << numLock, 0, 0, 0);

    // Keys with no keysym of their own in our table: F19 and the Japanese ones.
    const std::set<std::uint16_t> unnamed = {80, 93, 94, 95, 102, 104};
    std::set<std::string> seen;
    for (const X11KeyTable::Row& row : X11KeyTable::rows()) {
        SCOPED_TRACE("virtual key " + std::to_string(row.keyCode));
        std::optional<std::string_view> name = keysymName(row.keyCode);
        if (unnamed.count(row.keyCode) > 0) {
            EXPECT_FALSE(name.has_value());
            continue;
        }
        ASSERT_TRUE(name.has_value());
        char xkbName[64];
        xkb_keysym_get_name(xkb_state_key_get_one_sym(state.get(), row.xKeycode), xkbName,
                            sizeof(xkbName));
        EXPECT_EQ(*name, std::string(xkbName));
        EXPECT_TRUE(seen.insert(std::string(*name)).second) << "named twice";
    }
}

TEST(KeysymNameTest, KeysWithoutAKeysym) {
    for (std::uint16_t keyCode : {63, 52, 127, 128, 0xFFFF}) {
        EXPECT_FALSE(keysymName(static_cast<std::uint16_t>(keyCode)).has_value()) << keyCode;
    }
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
