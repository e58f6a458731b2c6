#include "platform/x11/X11OwnKeystrokes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmel {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kControl = 37, kV = 55, kA = 38;

struct Event {
    unsigned xKeycode;
    bool press;
};

// Posts Ctrl+V at `start` and returns which of `events`, reported at `at`,
// were taken for our own.
std::vector<bool> ownOf(const std::vector<Event>& events,
                        X11OwnKeystrokes::Clock::duration at = 10ms) {
    const auto start = X11OwnKeystrokes::Clock::time_point{} + 1h;
    X11OwnKeystrokes own;
    for (const Event& key :
         std::vector<Event>{{kControl, true}, {kV, true}, {kV, false}, {kControl, false}}) {
        own.posted(key.xKeycode, key.press, start);
    }
    std::vector<bool> taken;
    for (const Event& event : events) {
        taken.push_back(own.takeOwn(event.xKeycode, event.press, start + at));
    }
    return taken;
}

TEST(X11OwnKeystrokesTest, TakesExactlyOurKeysInTheOrderPosted) {
    struct Case {
        std::string name;
        std::vector<Event> reported;
        std::vector<bool> ours;
    };
    const std::vector<Case> cases = {
        {"our paste alone",
         {{kControl, true}, {kV, true}, {kV, false}, {kControl, false}},
         {true, true, true, true}},
        // The user's own Control after our paste is the user's again.
        {"the user's Control afterwards",
         {{kControl, true},
          {kV, true},
          {kV, false},
          {kControl, false},
          {kControl, true},
          {kControl, false}},
         {true, true, true, true, false, false}},
        // Another key in between neither counts as ours nor disturbs ours.
        {"another key in between",
         {{kControl, true}, {kA, true}, {kV, true}, {kA, false}, {kV, false}, {kControl, false}},
         {true, false, true, false, true, true}},
        // A release is not a press: our Control's release does not take a
        // press of the same key.
        {"press and release told apart", {{kControl, false}, {kControl, true}}, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ownOf(c.reported), c.ours);
    }
}

TEST(X11OwnKeystrokesTest, KeysTheServerNeverReportedAreForgotten) {
    // Long after our keys were posted, a key reported is the user's: a lost
    // key of ours never hides the user's keys for good.
    EXPECT_EQ(ownOf({{kControl, true}}, X11OwnKeystrokes::kLifetime + 1ms),
              std::vector<bool>{false});
    // Within the lifetime it is ours, whatever the delay.
    EXPECT_EQ(ownOf({{kControl, true}}, X11OwnKeystrokes::kLifetime), std::vector<bool>{true});

    // A lost paste does not hold back the matching of the next one.
    const auto start = X11OwnKeystrokes::Clock::time_point{} + 1h;
    X11OwnKeystrokes own;
    own.posted(kControl, true, start);
    own.posted(kControl, false, start);
    const auto later = start + X11OwnKeystrokes::kLifetime + 1s;
    own.posted(kControl, true, later);
    EXPECT_TRUE(own.takeOwn(kControl, true, later + 5ms));
    EXPECT_FALSE(own.isAwaitingAny());
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
