// The sway binding commands, the reading of sway's answers and events, and
// the IPC framing.
#include "platform/sway/SwayBindings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sway/SwayIpcFrame.h"

namespace murmel {
namespace {

TEST(SwayBindingsTest, Combos) {
    struct Case {
        std::uint16_t keyCode;
        std::uint32_t modifiers;
        std::optional<std::string> combo;
    };
    // The names come in a fixed order, Ctrl, Mod1, Shift, Mod4, then the key: 0x1B00 is 0x1800 and
    // 0x0300 together and gives all four. In the last case the modifier bit is a known one, part
    // of 0x0300, so it is the key code 200 that has no name.
    const Case cases[] = {
        {54, 0, "Super_R"},
        {61, 0, "Alt_R"},
        {96, 0, "F5"},
        {49, 0x1800, "Ctrl+Mod1+space"},
        {40, 0x0300, "Shift+Mod4+k"},
        {9, 0x1B00, "Ctrl+Mod1+Shift+Mod4+v"},
        {63, 0, std::nullopt},       // Fn has no keysym
        {40, 0x0400, std::nullopt},  // an unknown modifier bit
        {200, 0x0100, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SwayBindings::combo(c.keyCode, c.modifiers), c.combo)
            << c.keyCode << " " << c.modifiers;
    }
}

TEST(SwayBindingsTest, OnlyOurOwnMarkersGoIntoCommands) {
    for (const char* marker : {"murmel-shortcut-press", "a", "x-1-y"}) {
        EXPECT_TRUE(SwayBindings::isMarker(marker)) << marker;
    }
    // Sway splits a command string at semicolons and commas, so a marker holding one could add a
    // command of its own. Capitals, blanks, quotes, brackets and non-ASCII letters are refused
    // too.
    for (const char* marker :
         {"", "Murmel", "a b", "a;exec x", "a,reload", "a\nb", "\"a\"", "a]", "ä"}) {
        EXPECT_FALSE(SwayBindings::isMarker(marker)) << marker;
        EXPECT_EQ(SwayBindings::bind("Super_R", marker, std::nullopt), std::nullopt) << marker;
        // The press marker is good here and only the release marker is bad: the whole command is
        // refused, not just its second half.
        EXPECT_EQ(SwayBindings::bind("Super_R", "ok", std::string_view(marker)), std::nullopt)
            << marker;
    }
    // The longest marker has 64 characters, and the two checks stand on either side of that limit.
    EXPECT_FALSE(SwayBindings::isMarker(std::string(65, 'a')));
    EXPECT_TRUE(SwayBindings::isMarker(std::string(64, 'a')));
}

TEST(SwayBindingsTest, BindAndUnbindCommands) {
    // The nop command does nothing in sway but carries the marker, which comes back in the binding
    // event. With --no-repeat a held key reports its press once.
    EXPECT_EQ(SwayBindings::bind("Super_R", "p", "r"),
              "bindsym --no-repeat Super_R nop p; bindsym --release Super_R nop r");
    EXPECT_EQ(SwayBindings::bind("Escape", "e", std::nullopt), "bindsym --no-repeat Escape nop e");
    // Press and release are separate bindings in sway, so a key bound for both needs both removed.
    // The flag says whether there is a release binding.
    EXPECT_EQ(SwayBindings::unbind("Ctrl+Mod1+space", true),
              "unbindsym Ctrl+Mod1+space; unbindsym --release Ctrl+Mod1+space");
    EXPECT_EQ(SwayBindings::unbind("Escape", false), "unbindsym Escape");
}

TEST(SwayBindingsTest, MarkersOfBindingEvents) {
    struct Case {
        const char* payload;
        std::optional<std::string> marker;
    };
    // A marker is taken only from a "run" change whose command is nop and one valid marker,
    // nothing after it. Values of the wrong type and text that is not JSON must give no marker
    // rather than an exception.
    const Case cases[] = {
        {R"({"change":"run","binding":{"command":"nop murmel-escape","symbol":"Escape"}})",
         "murmel-escape"},
        {R"({"change":"run","binding":{"command":"exec foot"}})", std::nullopt},
        {R"({"change":"run","binding":{"command":"nop murmel-x; exec foot"}})", std::nullopt},
        {R"({"change":"run","binding":{"command":"nop"}})", std::nullopt},
        {R"({"change":"other","binding":{"command":"nop murmel-escape"}})", std::nullopt},
        {R"({"change":"run","binding":{"command":7}})", std::nullopt},
        {R"({"change":1,"binding":"nop murmel-escape"})", std::nullopt},
        {R"({"change":"run","binding":[]})", std::nullopt},
        {R"(["nop murmel-escape"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SwayBindings::markerOfEvent(c.payload), c.marker) << c.payload;
    }
}

TEST(SwayBindingsTest, CommandReplies) {
    struct Case {
        const char* reply;
        std::optional<std::string> error;
    };
    // A reply has one entry per command, and a later failure counts even after a success. The
    // error text is used only if it is a string, otherwise "refused" stands in. The string "true"
    // is not the boolean, and an empty list is valid JSON but answers nothing.
    const Case cases[] = {
        {R"([{"success":true}])", std::nullopt},
        {R"([{"success":true},{"success":true}])", std::nullopt},
        {R"([{"success":true},{"success":false,"error":"Unknown key"}])", "Unknown key"},
        {R"([{"success":false}])", "refused"},
        {R"([{"success":"true"}])", "refused"},
        {R"([{"success":false,"error":5}])", "refused"},
        {"[]", "unreadable reply"},
        {"{", "unreadable reply"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SwayBindings::commandError(c.reply), c.error) << c.reply;
    }
}

TEST(SwayIpcFrameTest, MessagesRoundTripInAnyCutting) {
    const std::vector<SwayIpcMessage> messages = {
        {SwayIpcMessage::runCommand, R"([{"success":true}])"},
        {SwayIpcMessage::bindingEvent, R"({"change":"run"})"},
        {SwayIpcMessage::getVersion, ""},
    };
    std::string stream;
    for (const SwayIpcMessage& message : messages) {
        stream += message.encode();
    }
    EXPECT_EQ(messages[0].encode().substr(0, 6), "i3-ipc");
    // A header is 14 bytes, the 6 of the magic and two 4-byte numbers, so 1 and 5 cut inside the
    // magic and 14 delivers the first header without its payload. The last size hands over
    // everything at once.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{14}, stream.size()}) {
        SCOPED_TRACE(chunk);
        SwayIpcReader reader;
        std::vector<SwayIpcMessage> read;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            reader.append(std::string_view(stream).substr(at, chunk));
            // One append may complete several messages, so the reader is drained until it has no
            // whole one left. The message without a payload is complete with its header.
            while (auto message = reader.next()) {
                read.push_back(*message);
            }
        }
        ASSERT_EQ(read.size(), messages.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].type, messages[i].type);
            EXPECT_EQ(read[i].payload, messages[i].payload);
        }
        EXPECT_TRUE(read[1].isEvent());
        EXPECT_FALSE(reader.broken());
    }
}

TEST(SwayIpcFrameTest, BrokenStreams) {
    SwayIpcReader wrongMagic;
    // Six bytes are less than a header, yet the wrong magic is already noticed.
    wrongMagic.append("i3-ipX");
    EXPECT_FALSE(wrongMagic.next().has_value());
    EXPECT_TRUE(wrongMagic.broken());
    // A broken reader stays broken: even a well-formed message afterwards is not read.
    wrongMagic.append(SwayIpcMessage{0, "[]"}.encode());
    EXPECT_FALSE(wrongMagic.next().has_value());

    SwayIpcReader tooLarge;
    std::string header = "i3-ipc";
    // The header holds the payload length first, then the type. One byte over the limit is refused
    // from the header alone, before any payload has arrived.
    const std::uint32_t fields[2] = {SwayIpcReader::kMaxPayload + 1, 0};
    header.append(reinterpret_cast<const char*>(fields), sizeof(fields));
    tooLarge.append(header);
    EXPECT_FALSE(tooLarge.next().has_value());
    EXPECT_TRUE(tooLarge.broken());
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
