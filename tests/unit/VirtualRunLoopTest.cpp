/*
 * Checks the run loop that other tests use in place of real time. Work is scheduled with a delay,
 * at an interval or for the next turn, and runs inside advance() or runPending() on the calling
 * thread. The returned handle owns the delayed or repeating work, so it has to be kept for as long
 * as the work should happen.
 */
#include "platform/fake/VirtualRunLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace murmel {
namespace {

using namespace std::chrono_literals;

TEST(VirtualRunLoopTest, RunsDelayedWorkAtItsDueTimeInOrder) {
    VirtualRunLoop loop;
    std::vector<std::string> ran;
    auto late =
        loop.after(0.6s, [&] { ran.push_back("late@" + std::to_string(loop.monotonicSeconds())); });
    auto early = loop.after(0.2s, [&] { ran.push_back("early"); });
    auto sameTimeFirst = loop.after(0.4s, [&] { ran.push_back("a"); });
    // Due at the same moment as "a", so the order of scheduling decides.
    auto sameTimeSecond = loop.after(0.4s, [&] { ran.push_back("b"); });

    loop.advance(0.3s);
    EXPECT_EQ(ran, (std::vector<std::string>{"early"}));
    loop.advance(1s);
    ASSERT_EQ(ran.size(), 4u);
    EXPECT_EQ(ran[1], "a");
    EXPECT_EQ(ran[2], "b");
    // std::to_string writes six decimals, so only the start of the text is compared.
    EXPECT_EQ(ran[3].substr(0, 8), "late@0.6");
    EXPECT_DOUBLE_EQ(loop.monotonicSeconds(), 1.3);
}

TEST(VirtualRunLoopTest, CancelledOrDroppedWorkNeverRuns) {
    VirtualRunLoop loop;
    int ran = 0;
    auto cancelled = loop.after(1s, [&] { ++ran; });
    cancelled.cancel();
    {
        // The handle is destroyed at the end of this block, which cancels the work.
        auto dropped = loop.after(1s, [&] { ++ran; });
    }
    loop.advance(2s);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(VirtualRunLoopTest, RepeatingWorkFiresEveryIntervalUntilCancelled) {
    VirtualRunLoop loop;
    std::vector<double> times;
    // Declared before the work that captures it by reference, so that the work can cancel its own
    // timer.
    TaskHandle timer;
    timer = loop.every(0.2s, [&] {
        times.push_back(loop.monotonicSeconds());
        if (times.size() == 3) {
            timer.cancel();  // a timer may stop itself from inside its work
        }
    });
    loop.advance(10s);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(times[0], 0.2, 1e-9);
    EXPECT_NEAR(times[2], 0.6, 1e-9);
}

TEST(VirtualRunLoopTest, WorkScheduledByWorkRunsWhenDue) {
    VirtualRunLoop loop;
    std::vector<double> times;
    // Lives outside the callback; a local handle would cancel the inner work as soon as the
    // callback returned.
    TaskHandle inner;
    auto outer = loop.after(1s, [&] {
        inner = loop.after(0.5s, [&] { times.push_back(loop.monotonicSeconds()); });
        loop.post([&] { times.push_back(loop.monotonicSeconds()); });
    });
    loop.advance(5s);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_DOUBLE_EQ(times[0], 1.0);
    EXPECT_DOUBLE_EQ(times[1], 1.5);
}

TEST(VirtualRunLoopTest, WorkPostedFromAnotherThreadRunsOnTheTestThread) {
    VirtualRunLoop loop;
    std::thread::id ranOn;
    std::thread worker([&] { loop.post([&] { ranOn = std::this_thread::get_id(); }); });
    // Joining first makes sure that the work has been posted before runPending() looks for it.
    worker.join();
    EXPECT_EQ(loop.runPending(), 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(VirtualRunLoopTest, WallClockFollowsVirtualTimeAndCanBeSetBack) {
    VirtualRunLoop loop;
    WallTime start = loop.now();
    loop.advance(3600s);
    EXPECT_EQ(loop.now() - start, std::chrono::hours(1));
    loop.setWallClock(start - std::chrono::hours(24));
    EXPECT_EQ(start - loop.now(), std::chrono::hours(24));
    EXPECT_DOUBLE_EQ(loop.monotonicSeconds(), 3600.0);  // monotonic time never goes back
}

}  // namespace
}  // namespace murmel
