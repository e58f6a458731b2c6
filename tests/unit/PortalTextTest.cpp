// What the portal pieces say to the desktop and to the user: shortcuts in
// the portals' notation, texts as keysyms, and the notes about closed doors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "portal/DesktopDoors.h"
#include "portal/PortalShortcutText.h"
#include "portal/TypedKeysyms.h"
#include "support/LogCapture.h"

namespace murmel {
namespace {

// The text puts CTRL, ALT, SHIFT and LOGO in that fixed order, whatever the size of their bits:
// 0x100 | 0x200 with key 9 gives "SHIFT+LOGO+v". A key without a name, such as 200, gives nullopt
// rather than modifiers with nothing after them.
TEST(PortalShortcutTextTest, ModifiersInTheirOrderThenTheKeysym) {
    struct Case {
        std::uint16_t keyCode;
        std::uint32_t modifiers;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {2, 0x1000 | 0x800, "CTRL+ALT+d"},
        {49, 0x1000 | 0x800, "CTRL+ALT+space"},
        {100, 0, "F8"},
        {9, 0x100 | 0x200, "SHIFT+LOGO+v"},
        {40, 0x1000 | 0x800 | 0x200 | 0x100, "CTRL+ALT+SHIFT+LOGO+k"},
        {54, 0, "Super_R"},  // the default: right Super alone
        {61, 0, "Alt_R"},
        {122, 0x100, "LOGO+F1"},
        {126, 0x1000, "CTRL+Up"},
        {200, 0x1000, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(portalShortcutText(c.keyCode, c.modifiers), c.text) << c.keyCode;
    }
}

TEST(TypedKeysymsTest, OneKeysymPerCharacterAndControlsLeftOut) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::uint32_t> keysyms;
        // Counts one for a control character, even the two-byte U+0085, but one for each byte of
        // malformed UTF-8.
        std::size_t skipped;
    };
    // Latin-1 characters keep their code point; above that 0x01000000 is added, so U+20AC becomes
    // 0x010020ac. A CR before LF merges into one Return (0xff0d) and is not counted, while a lone
    // CR is skipped: 0x01, 0x7f, U+0085 and that CR make 4. The broken text loses one stray byte,
    // three of an encoded surrogate and two of a cut-off sequence, which makes 6; the "(" after
    // the stray byte survives.
    const Case cases[] = {
        {"ascii", "Hi, 1!", {'H', 'i', ',', ' ', '1', '!'}, 0},
        {"latin-1 is its own keysym", "\xc3\xa9\xc3\x9f", {0xe9, 0xdf}, 0},
        {"beyond latin-1: unicode keysyms",
         "\xe2\x82\xac\xf0\x9f\x98\x80",
         {0x010020ac, 0x0101f600},
         0},
        {"line breaks and tabs", "a\nb\r\nc\td", {'a', 0xff0d, 'b', 0xff0d, 'c', 0xff09, 'd'}, 0},
        {"controls", std::string("a\x01\x7f", 3) + "\xc2\x85" + "\rb", {'a', 'b'}, 4},
        {"broken utf-8", "a\xc3(\xed\xa0\x80\xf0\x9f", {'a', '('}, 6},
        {"overlong form", "\xc0\xaf", {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TypedKeysyms typed = TypedKeysyms::of(c.text);
        EXPECT_EQ(typed.keysyms, c.keysyms);
        EXPECT_EQ(typed.skipped, c.skipped);
    }
}

TEST(DesktopDoorsTest, EachClosedDoorIsToldOnceAndNotedUnderTheHeader) {
    test::LogCapture log;
    DesktopDoors doors(/*escapeCancels=*/false);
    std::vector<std::string> notices;
    int changes = 0;
    doors.onNotice = [&](const std::string& identifier, const std::string& title,
                         const std::string& body) {
        notices.push_back(identifier);
        EXPECT_FALSE(title.empty());
        EXPECT_FALSE(body.empty());
    };
    doors.onChange = [&] { ++changes; };

    EXPECT_EQ(doors.headerNote(false), "");
    EXPECT_NE(doors.headerNote(true).find("murmel --cancel"), std::string::npos);

    doors.closed(DesktopDoors::Door::shortcut, "no portal");
    doors.closed(DesktopDoors::Door::shortcut, "no portal");
    EXPECT_NE(doors.headerNote(false).find("murmel --toggle"), std::string::npos);
    // Reopening ends the closed state but not the memory of having told the user, so the next
    // closing is a change and a log line without a notice.
    doors.opened(DesktopDoors::Door::shortcut);
    doors.closed(DesktopDoors::Door::shortcut, "no portal again");  // no second notice
    doors.closed(DesktopDoors::Door::keys, "refused");

    EXPECT_EQ(notices,
              (std::vector<std::string>{DesktopDoors::kShortcutNotice, DesktopDoors::kKeysNotice}));
    // Five calls make four changes, because the repeated closing is none. It adds no log line
    // either, which leaves three.
    EXPECT_EQ(changes, 4);
    const std::string note = doors.headerNote(true);
    EXPECT_EQ(std::count(note.begin(), note.end(), '\n'), 2) << note;
    EXPECT_NE(note.find("clipboard"), std::string::npos);
    EXPECT_EQ(log.messages().size(), 3u);  // one line per closing
}

TEST(DesktopDoorsTest, WhereEscapeCancelsDictatingNeedsNoNote) {
    DesktopDoors doors(/*escapeCancels=*/true);
    EXPECT_EQ(doors.headerNote(true), "");
}

}  // namespace
}  // namespace murmel
