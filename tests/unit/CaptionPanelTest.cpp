/*
 * Drives a CaptionPanel against a fake surface, fake screens and a virtual run loop, and checks
 * what the bubble shows, how large it is, where it sits and how it fades. show() takes the text
 * and the orb's rectangle; the outcome is read back from the surface and from the fake panel it
 * owns. Time moves when a test advances the loop, so after hide() the fade stays pending until
 * then. Line breaking is also tested on its own through the static fitLines.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "orb/CaptionPanel.h"
#include "platform/fake/FakeCaptionSurface.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/VirtualRunLoop.h"
#include "support/GeometryPrinting.h"

namespace murmel {
namespace {

using testing::ElementsAre;

// The fake font: 7 points per character, 18 points per line.
const Screen kLaptop{Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875)};
// Both orbs keep 12 points from the edges of the 1440 × 875 visible area: 1440 − 170 − 12 = 1258
// and 875 − 170 − 12 = 693. The y axis points up, so the orb at the top has the larger y.
const Rect kOrbBottomRight(1258, 12, 170, 170);
const Rect kOrbTopLeft(12, 693, 170, 170);

std::string repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// "w000 w001 w002 …": numbered words, five characters with the space.
std::string numberedWords(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char word[16];
        // Padding to three digits keeps words at four characters up to w999, so n words make 5n −
        // 1 characters; 100 words are 499.
        std::snprintf(word, sizeof word, "w%03d", i);
        text += (i > 0 ? " " : "") + std::string(word);
    }
    return text;
}

class CaptionPanelTest : public testing::Test {
protected:
    FakeOverlayPanel& panel() { return surface.fakePanel(); }

    VirtualRunLoop loop;
    FakeScreens screens{{kLaptop}};
    FakeCaptionSurface surface;
    // Declared last because its initialiser uses the three members above. It is also destroyed
    // first, while they still exist.
    CaptionPanel caption{surface, screens, loop};
};

// One panel is used throughout, so the later calls also show that the secondary colour does not
// stick once real text arrives.
TEST_F(CaptionPanelTest, EmptyTextShowsThePlaceholderInTheSecondaryColour) {
    caption.show("", kOrbBottomRight);
    EXPECT_THAT(surface.lines(), ElementsAre("Listening\u2026"));
    EXPECT_EQ(surface.color(), CaptionTextColor::secondary);

    // Any other text, even a lone space, is shown as it is.
    caption.show(" ", kOrbBottomRight);
    EXPECT_THAT(surface.lines(), ElementsAre(" "));
    EXPECT_EQ(surface.color(), CaptionTextColor::primary);
    caption.show("hello there", kOrbBottomRight);
    EXPECT_THAT(surface.lines(), ElementsAre("hello there"));
    EXPECT_EQ(surface.color(), CaptionTextColor::primary);
}

struct SizeCase {
    std::string name;
    std::string text;
    std::size_t lines;
    double width;   // of the bubble; the text area is 28 narrower
    double height;  // of the bubble; the text area is 20 lower
};

TEST_F(CaptionPanelTest, BubbleSizeFollowsTheTextWithinItsLimits) {
    // Width is 7 points a character plus 28, held between 120 and 420; height is 18 points a line
    // plus 20. So 13 characters give 119, raised to 120, 14 give 126 and 56 give exactly 420.
    // Eleven numbered words are 54 characters, hence 406; a twelfth would need 59, over the 56
    // that fit. In the cut text an ellipsis joins eleven words, making 55 characters and 413.
    const std::vector<SizeCase> cases = {
        {"placeholder", "", 1, 120, 38},
        {"one short word", "hello", 1, 120, 38},
        {"fitting width just under the minimum", repeat("x", 13), 1, 120, 38},
        {"fitting width just over the minimum", repeat("x", 14), 1, 126, 38},
        {"one full line", repeat("x", 56), 1, 420, 38},
        {"one character more breaks the word", repeat("x", 57), 2, 420, 56},
        {"two lines, the wider one sets the width", "aaaa bbbb\n" + repeat("c", 40), 2, 308, 56},
        {"three lines", numberedWords(30), 3, 406, 74},
        {"far too long: still three lines", numberedWords(500), 3, 413, 74},
    };
    // The cases share one panel, so the bubble also has to shrink again when a shorter text
    // follows a longer one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        caption.show(c.text, kOrbBottomRight);
        EXPECT_EQ(surface.lines().size(), c.lines) << surface.text();
        EXPECT_EQ(panel().frame().size, (Size{c.width, c.height}));
        EXPECT_EQ(surface.textFrame(), Rect(14, 10, c.width - 28, c.height - 20));
    }
}

TEST_F(CaptionPanelTest, GrowingTextWidensTheBubbleThenAddsLinesUpToThree) {
    double previousWidth = 0;
    double previousHeight = 0;
    std::string text;
    for (int word = 0; word < 200; ++word) {
        text += (word > 0 ? " " : "") + std::string("word");
        caption.show(text, kOrbBottomRight);
        const Size size = panel().frame().size;
        EXPECT_GE(size.width, previousWidth);
        EXPECT_LE(size.width, 420);
        EXPECT_LE(surface.lines().size(), 3U);
        EXPECT_LE(size.height, 74);
        // The width has to stay put when a line is added. Eleven words are 54 characters and make
        // the bubble 406 wide; the twelfth would need 413 points of the 392 available, so it wraps
        // and the height goes from 38 to 56. The first word is left out because the previous
        // height starts at 0.
        if (size.height > previousHeight && word > 0) {
            EXPECT_EQ(previousWidth, size.width) << "a line was added before the bubble was wide";
        }
        previousWidth = size.width;
        previousHeight = size.height;
    }
    EXPECT_EQ(previousHeight, 74);
}

TEST_F(CaptionPanelTest, TooLongTextLosesItsBeginningAndKeepsItsEnd) {
    const std::string text = numberedWords(100);
    // 392 is the widest bubble, 420, less the 28 points of side margins.
    const auto lines = CaptionPanel::fitLines(text, 392, 3, surface);
    ASSERT_EQ(lines.size(), 3U);
    // Searching backwards from position 0 can match at the very start alone, so this is a test for
    // a prefix.
    ASSERT_EQ(lines[0].rfind("\u2026", 0), 0U) << lines[0];
    EXPECT_EQ(lines[2].substr(lines[2].size() - 4), "w099");
    for (const auto& line : lines) {
        EXPECT_LE(surface.textWidth(line), 392) << line;
    }
    // What is shown is the end of the text, without a gap…
    std::string shown =
        lines[0].substr(std::string("\u2026").size()) + " " + lines[1] + " " + lines[2];
    // The joined text puts back one space for each of the two line breaks. The length check guards
    // the subtractions below, which are unsigned and would wrap round if the shown text were
    // longer than the original.
    ASSERT_LE(shown.size(), text.size());
    EXPECT_EQ(text.substr(text.size() - shown.size()), shown);
    // …and as much of it as three lines hold: one more character would not fit.
    std::size_t earlier = text.size() - shown.size() - 1;
    // Stepping over a space makes the longer text gain a visible character, not just a blank.
    if (text[earlier] == ' ') {
        --earlier;
    }
    const std::string oneMore = "\u2026" + text.substr(earlier);
    // The limit is 10 lines here so that fitLines does not cut the text again and the lines it
    // needs can be counted.
    EXPECT_GT(CaptionPanel::fitLines(oneMore, 392, 10, surface).size(), 3U);
}

TEST_F(CaptionPanelTest, LongWordsBreakBetweenCharactersAndNeverInsideOne) {
    // 200 two-byte characters: 56 fit on a line.
    const std::string word = repeat("\u00e9", 200);
    // Two full lines hold the last 112 characters, and the ellipsis takes one of the 56 places on
    // the first, so 167 of the 200 survive. Width goes by characters, not bytes: 56 of these are
    // 112 bytes, and a cut at an odd byte would split one.
    const auto lines = CaptionPanel::fitLines(word, 392, 3, surface);
    EXPECT_THAT(lines, ElementsAre("\u2026" + repeat("\u00e9", 55), repeat("\u00e9", 56),
                                   repeat("\u00e9", 56)));

    // A word wider than a line starts on a line of its own.
    EXPECT_THAT(CaptionPanel::fitLines("ab " + repeat("x", 60), 392, 3, surface),
                ElementsAre("ab", repeat("x", 56), "xxxx"));
}

TEST_F(CaptionPanelTest, TextHeightComesFromTheFontMetrics) {
    // 13.2 + 3.5 + 0.4 = 17.1 points a line; three lines at most 3 × 18.
    surface.setFontMetrics(FontMetrics{13.2, -3.5, 0.4});
    caption.show("one", kOrbBottomRight);
    // One line stays below the limit of ceil(51.3) = 52, so the metrics do not show yet. The long
    // text measures 54 and is held to 52.
    EXPECT_EQ(surface.textFrame().height(), 18);
    caption.show(numberedWords(500), kOrbBottomRight);
    EXPECT_EQ(surface.textFrame().height(), 52);  // ceil(3 × 17.1), below 54

    // Without a font, three lines are 54 points.
    surface.setFontMetrics(std::nullopt);
    caption.show(numberedWords(500), kOrbBottomRight);
    EXPECT_EQ(surface.textFrame().height(), 54);
}

struct PlacementCase {
    std::string name;
    std::vector<Screen> screens;
    Rect orb;
    Point expectedOrigin;  // of a 120 × 38 bubble
};

TEST_F(CaptionPanelTest, BubbleFacesTheMiddleOfTheScreenOverlappingTheOrbByEight) {
    const Screen leftScreen{Rect(-1920, 0, 1920, 1080), Rect(-1920, 0, 1920, 1040)};
    // To the left, x is the orb's left edge + 8 − 120, as in 1258 + 8 − 120 = 1146; to the right,
    // it is the right edge − 8, as in 182 − 8 = 174. y centres the bubble: 12 + 85 − 19 = 78. An
    // orb centred exactly, at 635 + 85 = 720, counts as left half. In the row across two screens
    // the orb's middle, x = 65, lies on the laptop, yet the other screen decides because the orb
    // overlaps it and it comes first.
    const std::vector<PlacementCase> cases = {
        {"bottom right: to the left", {kLaptop}, kOrbBottomRight, {1146, 78}},
        {"top right: to the left", {kLaptop}, Rect(1258, 693, 170, 170), {1146, 759}},
        {"bottom left: to the right", {kLaptop}, Rect(12, 12, 170, 170), {174, 78}},
        {"top left: to the right", {kLaptop}, kOrbTopLeft, {174, 759}},
        {"exactly centred: to the right", {kLaptop}, Rect(635, 400, 170, 170), {797, 466}},
        {"on no screen: to the right", {kLaptop}, Rect(5000, 5000, 100, 100), {5092, 5031}},
        {"no screens at all: to the right", {}, kOrbBottomRight, {1420, 78}},
        {"right half of a second screen left of the first",
         {kLaptop, leftScreen},
         Rect(-182, 12, 170, 170),
         {-294, 78}},
        {"across two screens: the first in order decides",
         {leftScreen, kLaptop},
         Rect(-20, 12, 170, 170),
         {-132, 78}},
        {"not kept inside the screen", {kLaptop}, Rect(1258, 800, 170, 170), {1146, 866}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The screens change under a living caption, so it has to look them up at each show() and
        // cannot keep those from its construction.
        screens.setScreens(c.screens);
        caption.show("hi", c.orb);
        EXPECT_EQ(panel().frame(), Rect(c.expectedOrigin, Size{120, 38}));
    }
}

// At the full 420 points the bubble must grow away from the orb. On the left its right edge stays
// at 1258 + 8 = 1266, which puts its origin at x = 846.
TEST_F(CaptionPanelTest, WideBubbleOnTheLeftEndsEightPointsInsideTheOrb) {
    caption.show(repeat("x", 56), kOrbBottomRight);
    EXPECT_EQ(panel().frame().maxX(), kOrbBottomRight.minX() + 8);
    EXPECT_EQ(panel().frame().midY(), kOrbBottomRight.midY());
    caption.show(repeat("x", 56), kOrbTopLeft);
    EXPECT_EQ(panel().frame().minX(), kOrbTopLeft.maxX() - 8);
    EXPECT_EQ(panel().frame().midY(), kOrbTopLeft.midY());
}

TEST_F(CaptionPanelTest, ShowBringsTheBubbleToTheFrontFullyOpaque) {
    EXPECT_FALSE(panel().isVisible());
    caption.show("", kOrbBottomRight);
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(panel().alpha(), 1);
    EXPECT_EQ(panel().showCount(), 1);
}

TEST_F(CaptionPanelTest, HideFadesOutOverAQuarterSecondThenRemovesTheBubble) {
    caption.show("hello", kOrbBottomRight);
    caption.hide();
    ASSERT_TRUE(panel().fade().has_value());
    EXPECT_EQ(*panel().fade(), (FakeOverlayPanel::Fade{0, Seconds(0.25)}));
    // Just short of the end the bubble is still there: hide() starts the fade, and the removal
    // waits for the full 0.25 seconds.
    loop.advance(Seconds(0.24));
    EXPECT_TRUE(panel().isVisible());
    loop.advance(Seconds(0.01));
    EXPECT_FALSE(panel().isVisible());
}

TEST_F(CaptionPanelTest, ShowDuringTheFadeKeepsTheBubble) {
    caption.show("", kOrbBottomRight);
    caption.hide();
    loop.advance(Seconds(0.1));
    caption.show("hello", kOrbBottomRight);
    // Runs well past the 0.25 seconds at which the abandoned fade would have ended, so a removal
    // left over from hide() would show up here.
    loop.advance(Seconds(1));
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(panel().alpha(), 1);
    EXPECT_FALSE(panel().fade().has_value()) << "show stops the fade";
}

// The first hide() is at 0 and the second at 0.2 seconds. At 0.3 the first fade's end, 0.25, has
// passed and must have no effect; at 0.45, a full 0.25 after the second hide(), the bubble goes.
TEST_F(CaptionPanelTest, OnlyTheLastHideTakesTheBubbleAway) {
    caption.show("", kOrbBottomRight);
    caption.hide();
    loop.advance(Seconds(0.1));
    caption.show("hello", kOrbBottomRight);
    loop.advance(Seconds(0.1));
    caption.hide();
    loop.advance(Seconds(0.1));  // the first fade would have ended here
    EXPECT_TRUE(panel().isVisible());
    loop.advance(Seconds(0.15));
    EXPECT_FALSE(panel().isVisible());
}

TEST(CaptionPanelLifetimeTest, FadeEndingAfterTheCaptionIsGoneDoesNothing) {
    VirtualRunLoop loop;
    FakeScreens screens{{kLaptop}};
    FakeCaptionSurface surface;
    // Held by pointer so that it can be destroyed in mid-fade while the loop and the surface live
    // on.
    auto caption = std::make_unique<CaptionPanel>(surface, screens, loop);
    caption->show("", kOrbBottomRight);
    caption->hide();
    caption.reset();
    // Destroying the caption has to take its pending task off the loop; left there, the task would
    // run against a destroyed object. As the removal does not run, the panel stays visible below.
    EXPECT_EQ(loop.pendingCount(), 0U);
    loop.advance(Seconds(1));
    EXPECT_TRUE(surface.fakePanel().isVisible());
}

}  // namespace
}  // namespace murmel
