/*
 * Pins the exact values that the settings option types and the colour type give: stored names,
 * titles, order, sizes, colours and motion numbers, and the texts they are read from. Function
 * templates constrained by StoredOption run the same checks on Corner, OrbSize, OrbColor and
 * Motion by walking allCases(), while separate tests hold the values particular to one type. The
 * hex tests go from text to colour with fromHex and from colour to text with hexString, then join
 * the two in round trips. The tests share no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "settings/Color.h"
#include "settings/Corner.h"
#include "settings/Motion.h"
#include "settings/OrbColor.h"
#include "settings/OrbSize.h"
#include "settings/StoredOption.h"

namespace murmel {

// GoogleTest finds PrintTo through argument-dependent lookup, so this overload has to sit in the
// namespace of the option types. Inside the anonymous namespace below it would not be found.
template <StoredOption T>
void PrintTo(const T& option, std::ostream* os) {
    *os << option.rawValue();
}

// Prints the components as numbers because the hex text would hide alpha and round to steps of
// 1/255. The stream's default precision is six significant digits, so two unequal colours that
// differ further down can print alike.
void PrintTo(const Color& color, std::ostream* os) {
    *os << "Color(" << color.red << ", " << color.green << ", " << color.blue << ", " << color.alpha
        << ")";
}

namespace {

// The order of the fields matters: the expected lists below are positional, raw value first and
// title second.
struct Naming {
    std::string rawValue;
    std::string title;
};

// Collects the names in the order of allCases() and checks on the way that no case is listed
// twice. The set drops equal options, so a repeated case leaves it smaller than the list.
template <StoredOption T>
std::vector<Naming> namingOf() {
    std::vector<Naming> result;
    std::unordered_set<T> distinct;
    for (const T& option : T::allCases()) {
        result.push_back({std::string(option.rawValue()), std::string(option.title())});
        distinct.insert(option);
    }
    // A non-fatal check, because a fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(distinct.size(), result.size());
    return result;
}

void expectNaming(const std::vector<Naming>& actual, const std::vector<Naming>& expected) {
    // Fatal, so that the loop below cannot index past the end of a shorter actual list. It leaves
    // just this function; the calling test goes on with its next option type.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].rawValue, expected[i].rawValue) << "case " << i;
        EXPECT_EQ(actual[i].title, expected[i].title) << "case " << i;
    }
}

// Order is part of what is checked, since the lists are compared index by index. Swapping two
// cases fails here even when both names are right.
TEST(AppearanceOptionsTest, RawValuesAndTitlesInMenuOrder) {
    expectNaming(namingOf<Corner>(), {{"bottomRight", "Bottom Right"},
                                      {"topRight", "Top Right"},
                                      {"bottomLeft", "Bottom Left"},
                                      {"topLeft", "Top Left"}});
    expectNaming(namingOf<OrbSize>(),
                 {{"small", "Small"}, {"medium", "Medium"}, {"large", "Large"}});
    expectNaming(namingOf<OrbColor>(), {{"pink", "Pink"},
                                        {"violet", "Violet"},
                                        {"blue", "Blue"},
                                        {"teal", "Teal"},
                                        {"green", "Green"},
                                        {"amber", "Amber"},
                                        {"white", "White"},
                                        {"custom", "Custom\u2026"}});
    expectNaming(namingOf<Motion>(),
                 {{"calm", "Calm"}, {"balanced", "Balanced"}, {"lively", "Lively"}});
}

TEST(AppearanceOptionsTest, CasesListedInDeclarationOrder) {
    // begin() and end() come from two separate calls, which works as long as allCases() refers to
    // the same storage both times. Returning a fresh container by value would give iterators that
    // do not belong together.
    const std::vector<Corner> corners(Corner::allCases().begin(), Corner::allCases().end());
    EXPECT_EQ(corners, (std::vector<Corner>{Corner::bottomRight, Corner::topRight,
                                            Corner::bottomLeft, Corner::topLeft}));
    EXPECT_EQ(OrbColor::allCases().back(), OrbColor::custom);
    EXPECT_EQ(Motion::allCases().front(), Motion::calm);
    EXPECT_EQ(OrbSize::allCases()[1], OrbSize::medium);
}

TEST(AppearanceOptionsTest, CornerSides) {
    struct Row {
        Corner corner;
        bool isRight;
        bool isTop;
    };
    // Row is spelled out in front of each element because a range-for over a braced list has to
    // deduce one element type, which bare inner braces would not give it.
    for (const Row& row :
         {Row{Corner::bottomRight, true, false}, Row{Corner::topRight, true, true},
          Row{Corner::bottomLeft, false, false}, Row{Corner::topLeft, false, true}}) {
        EXPECT_EQ(row.corner.isRight(), row.isRight) << row.corner.rawValue();
        EXPECT_EQ(row.corner.isTop(), row.isTop) << row.corner.rawValue();
    }
}

TEST(AppearanceOptionsTest, OrbSideLengths) {
    // Exact equality is fair here, since doubles hold these whole numbers without rounding.
    EXPECT_EQ(OrbSize(OrbSize::small).side(), 130.0);
    EXPECT_EQ(OrbSize(OrbSize::medium).side(), 170.0);
    EXPECT_EQ(OrbSize(OrbSize::large).side(), 240.0);
}

TEST(AppearanceOptionsTest, PresetColours) {
    // The custom row repeats the numbers of pink: color() on the bare custom option gives the pink
    // colour, so a change to pink has to be made in both rows.
    const std::vector<std::pair<OrbColor, Color>> expected{
        {OrbColor::pink, {1.00, 0.55, 0.78, 1.0}},  {OrbColor::violet, {0.72, 0.58, 1.00, 1.0}},
        {OrbColor::blue, {0.45, 0.70, 1.00, 1.0}},  {OrbColor::teal, {0.35, 0.90, 0.85, 1.0}},
        {OrbColor::green, {0.55, 0.92, 0.55, 1.0}}, {OrbColor::amber, {1.00, 0.75, 0.40, 1.0}},
        {OrbColor::white, {0.92, 0.92, 0.95, 1.0}}, {OrbColor::custom, {1.00, 0.55, 0.78, 1.0}},
    };
    for (const auto& [option, color] : expected) {
        EXPECT_EQ(option.color(), color) << option.rawValue();
    }
}

// Seven presets in menu order plus custom make the eight cases counted at the end. A new colour
// has to be added to the list and to the count.
TEST(AppearanceOptionsTest, PresetsAreEveryColourButCustom) {
    const std::vector<OrbColor> presets(OrbColor::presets().begin(), OrbColor::presets().end());
    EXPECT_EQ(presets, (std::vector<OrbColor>{OrbColor::pink, OrbColor::violet, OrbColor::blue,
                                              OrbColor::teal, OrbColor::green, OrbColor::amber,
                                              OrbColor::white}));
    EXPECT_EQ(OrbColor::allCases().size(), 8u);
}

TEST(AppearanceOptionsTest, MotionProfilesInFieldOrder) {
    // attack, release, wake, spin, flowFocus, flowVoice, swell, wobbleFocus, wobbleVoice, glow
    const Motion::Profile calm = Motion(Motion::calm).profile();
    const Motion::Profile balanced = Motion(Motion::balanced).profile();
    const Motion::Profile lively = Motion(Motion::lively).profile();
    // The profiles are compared whole against positional lists, so a field added to Profile or
    // moved within it has to be matched in the three lists.
    EXPECT_EQ(calm, (Motion::Profile{0.15, 0.04, 0.12, 0.35, 0.7, 1.4, 0.04, 0.04, 0.14, 4.0}));
    EXPECT_EQ(balanced, (Motion::Profile{0.25, 0.07, 0.16, 0.55, 1.2, 2.8, 0.06, 0.05, 0.22, 6.0}));
    EXPECT_EQ(lively, (Motion::Profile{0.40, 0.10, 0.20, 0.80, 1.8, 4.2, 0.07, 0.06, 0.30, 7.0}));
    // Spot checks by name, so that a shifted field cannot hide in the lists above.
    EXPECT_EQ(calm.attack, 0.15);
    EXPECT_EQ(balanced.flowVoice, 2.8);
    EXPECT_EQ(lively.wobbleVoice, 0.30);
    EXPECT_EQ(lively.glow, 7.0);
}

TEST(AppearanceOptionsTest, RawValueMatchIsExact) {
    EXPECT_EQ(Corner::fromRawValue("topLeft"), Corner::topLeft);
    EXPECT_EQ(Corner::fromRawValue("TopLeft"), std::nullopt);
    EXPECT_EQ(Corner::fromRawValue("Top Left"), std::nullopt);  // a title is no raw value
    EXPECT_EQ(Corner::fromRawValue(""), std::nullopt);
    EXPECT_EQ(OrbColor::fromRawValue("custom"), OrbColor::custom);
    EXPECT_EQ(OrbSize::fromRawValue("large "), std::nullopt);
    EXPECT_EQ(Motion::fromRawValue("lively"), Motion::lively);
}

// Reads each case back three ways: the raw value through both readers, the title through
// fromStored alone, as fromRawValue refuses titles. A missing stored value and an empty one both
// read as none.
template <StoredOption T>
void expectEveryRawValueAndTitleReadsBack() {
    for (const T& option : T::allCases()) {
        const std::string raw(option.rawValue());
        EXPECT_EQ(T::fromRawValue(raw), option) << raw;
        EXPECT_EQ(T::fromStored(raw), option) << raw;
        EXPECT_EQ(T::fromStored(std::string(option.title())), option) << raw;
    }
    EXPECT_EQ(T::fromStored(std::nullopt), std::nullopt);
    EXPECT_EQ(T::fromStored(std::string()), std::nullopt);
}

TEST(AppearanceOptionsTest, EveryRawValueAndTitleReadsBack) {
    expectEveryRawValueAndTitleReadsBack<Corner>();
    expectEveryRawValueAndTitleReadsBack<OrbSize>();
    expectEveryRawValueAndTitleReadsBack<OrbColor>();
    expectEveryRawValueAndTitleReadsBack<Motion>();
}

TEST(AppearanceOptionsTest, StoredTitleMatchesIgnoringCase) {
    EXPECT_EQ(Corner::fromStored("top left"), Corner::topLeft);
    EXPECT_EQ(Corner::fromStored("TOP LEFT"), Corner::topLeft);
    EXPECT_EQ(Corner::fromStored("bOTTOM rIGHT"), Corner::bottomRight);
    EXPECT_EQ(OrbSize::fromStored("MEDIUM"), OrbSize::medium);
    EXPECT_EQ(Motion::fromStored("Lively"), Motion::lively);
    // The ellipsis takes several bytes in UTF-8, so ignoring case must leave those bytes as they
    // are. Both spellings here match through the title, as the raw value has no ellipsis.
    EXPECT_EQ(OrbColor::fromStored("CUSTOM\u2026"), OrbColor::custom);
    EXPECT_EQ(OrbColor::fromStored("custom\u2026"), OrbColor::custom);
}

TEST(AppearanceOptionsTest, StoredTextMatchingNoCaseReadsAsNone) {
    // Raw values match exactly only; the titles have a space or an ellipsis.
    EXPECT_EQ(Corner::fromStored("TopLeft"), std::nullopt);
    EXPECT_EQ(Corner::fromStored("topleft"), std::nullopt);
    EXPECT_EQ(Corner::fromStored("Top  Left"), std::nullopt);
    EXPECT_EQ(OrbColor::fromStored("Custom..."), std::nullopt);
    // Misses twice: it differs from the raw value "custom" in case, and from the title by the
    // missing ellipsis. Where a title is just the raw value capitalised, as in Motion, such a
    // spelling would match the title.
    EXPECT_EQ(OrbColor::fromStored("Custom"), std::nullopt);
    EXPECT_EQ(OrbSize::fromStored(" small"), std::nullopt);
    EXPECT_EQ(Motion::fromStored("wild"), std::nullopt);
}

// Hex colour text

Color rgb(int red, int green, int blue) {
    // Dividing by 255.0 keeps the division in floating point; 140 gives about 0.549, where integer
    // division would give 0. The tests compare with ==, so fromHex has to arrive at exactly the
    // same doubles. Alpha is 1 because the hex text carries none.
    return {red / 255.0, green / 255.0, blue / 255.0, 1.0};
}

TEST(AppearanceOptionsTest, HexTextReadsEitherLetterCaseWithOrWithoutNumberSign) {
    // Four spellings of one colour: FF is 255, 8C is 8 × 16 + 12 = 140 and C7 is 12 × 16 + 7 =
    // 199.
    for (const char* text : {"#ff8cc7", "FF8CC7", "#FF8CC7", "#Ff8cC7"}) {
        EXPECT_EQ(Color::fromHex(text), rgb(255, 140, 199)) << text;
    }
    EXPECT_EQ(Color::fromHex("#000000"), rgb(0, 0, 0));
    EXPECT_EQ(Color::fromHex("#FFFFFF"), rgb(255, 255, 255));
    EXPECT_EQ(Color::fromHex("0A0B0C"), rgb(10, 11, 12));
}

// Six characters are needed after the number sign, and a plus or minus takes the place of one
// digit. "#+12345" is therefore read as 0x012345, with channels 01, 23 and 45. A minus passes when
// the value is zero, while "-00001" is below zero and reads as none.
TEST(AppearanceOptionsTest, SignedHexTextCountsTheSignAsADigit) {
    EXPECT_EQ(Color::fromHex("+FFFFF"), rgb(0x0F, 0xFF, 0xFF));
    EXPECT_EQ(Color::fromHex("#+12345"), rgb(0x01, 0x23, 0x45));
    EXPECT_EQ(Color::fromHex("-00000"), rgb(0, 0, 0));
    EXPECT_EQ(Color::fromHex("#-00000"), rgb(0, 0, 0));
    EXPECT_EQ(Color::fromHex("-00001"), std::nullopt);
    EXPECT_EQ(Color::fromHex("-FFFFF"), std::nullopt);
}

TEST(AppearanceOptionsTest, UnusableHexTextReadsAsNone) {
    // Several of these have the right length and must fail on their characters. "##FF8CC" still
    // has six after one number sign is taken off, and three two-byte letters make six bytes. "
    // FF8CC" and "0xFF8C" matter because the C library's base 16 parsers skip leading spaces and a
    // 0x prefix.
    for (const char* text : {"#FFF",    "FFF",    "FF8CC7FF", "#FF8CC7FF", "##FF8CC7",
                             "##FF8CC", "",       "#",        "GGGGGG",    "#FF8CCG",
                             " FF8CC",  "FF8CC ", "0xFF8C",   "++FFFF",    "+-0000",
                             "-+0000",  "+",      "FF8C-7",   "FF 8C7",    "#\u00e4\u00e4\u00e4"}) {
        EXPECT_EQ(Color::fromHex(text), std::nullopt) << '"' << text << '"';
    }
}

TEST(AppearanceOptionsTest, HexStringIsUpperCaseAndRoundsHalvesAwayFromZero) {
    // Pink is 1.00, 0.55, 0.78: 0.55 × 255 = 140.25 rounds to 140, or 8C, and 0.78 × 255 = 198.9
    // rounds to 199, or C7.
    EXPECT_EQ(OrbColor(OrbColor::pink).color().hexString(), "#FF8CC7");
    EXPECT_EQ((Color{0.0, 0.0, 0.0, 1.0}).hexString(), "#000000");
    EXPECT_EQ((Color{1.0, 1.0, 1.0, 1.0}).hexString(), "#FFFFFF");
    // 0.5 × 255 = 127.5 exactly, which rounds up to 128.
    EXPECT_EQ((Color{0.5, 10.0 / 255.0, 171.0 / 255.0, 1.0}).hexString(), "#800AAB");
    // Alpha plays no part.
    EXPECT_EQ((Color{0.0, 0.0, 1.0, 0.0}).hexString(), "#0000FF");
}

TEST(AppearanceOptionsTest, HexStringClampsComponentsOutsideTheGamut) {
    struct Row {
        Color color;
        const char* expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Components are limited to 0 to 1 and NaN counts as 0. This has to happen before the
    // conversion to an integer, which is undefined in C++ for NaN and infinity. Unclamped, 1.2
    // would give 306, three hex digits, and the text would no longer read back.
    for (const Row& row : {
             Row{{1.2, -0.1, 0.5, 1.0}, "#FF0080"},
             Row{{-3.0, 2.0, 1.0000001, 1.0}, "#00FFFF"},
             Row{{nan, infinity, -infinity, 1.0}, "#00FF00"},
         }) {
        const std::string text = row.color.hexString();
        EXPECT_EQ(text, row.expected);
        EXPECT_TRUE(Color::fromHex(text).has_value()) << text;
    }
}

TEST(AppearanceOptionsTest, HexStringReadsBackToTheSameText) {
    // Room for the number sign, six digits and the terminating null.
    char text[8];
    // Every step of every component.
    for (int value = 0; value < 256; ++value) {
        std::snprintf(text, sizeof text, "#%02X%02X%02X", value, 255 - value, value ^ 0x5A);
        const auto color = Color::fromHex(text);
        ASSERT_TRUE(color.has_value()) << text;
        EXPECT_EQ(color->hexString(), text);
    }
}

TEST(AppearanceOptionsTest, PresetColoursReadBackWithinOneStep) {
    for (const OrbColor& preset : OrbColor::presets()) {
        const Color original = preset.color();
        const auto read = Color::fromHex(original.hexString());
        ASSERT_TRUE(read.has_value()) << preset.rawValue();
        // Rounding to the nearest of 255 steps moves a component by at most half a step, about
        // 0.00196. Pink's green 0.55 comes back as 140 / 255, about 0.549.
        EXPECT_NEAR(read->red, original.red, 0.5 / 255.0) << preset.rawValue();
        EXPECT_NEAR(read->green, original.green, 0.5 / 255.0) << preset.rawValue();
        EXPECT_NEAR(read->blue, original.blue, 0.5 / 255.0) << preset.rawValue();
        EXPECT_EQ(read->alpha, 1.0);
    }
}

}  // namespace
}  // namespace murmel
