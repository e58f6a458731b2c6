/*
 * Checks that work handed to the run loop runs on the main thread, in order and not before its
 * time, and that cancelled or dropped work stays silent. Work runs only while the event loop
 * turns, so the tests turn it themselves up to a deadline. Where the condition can never be true,
 * the call just lets time pass to show that nothing more happens.
 */
#include "platform/qt/QtRunLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <thread>
#include <vector>

namespace murmel {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` or the deadline.
template <typename Predicate>
bool spinUntil(Predicate done, int milliseconds = 2000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Asked once more, so that work finished in the last round counts even if the deadline has
    // passed.
    return done();
}

TEST(QtRunLoopTest, PostedWorkRunsOnTheMainThreadInOrder) {
    QtRunLoop loop;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            loop.post([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
    });
    // Joined before the loop turns, so all three pieces are already queued when the first one
    // runs.
    worker.join();
    ASSERT_TRUE(spinUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (auto id : threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

TEST(QtRunLoopTest, DelayedWorkWaitsAndCancelledWorkNeverRuns) {
    QtRunLoop loop;
    QElapsedTimer clock;
    clock.start();
    qint64 ranAt = -1;
    bool cancelledRan = false;
    auto kept = loop.after(0.05s, [&] { ranAt = clock.elapsed(); });
    auto cancelled = loop.after(0.01s, [&] { cancelledRan = true; });
    // This one was due at 10 ms, well before the other at 50 ms, so it would have shown itself by
    // the end.
    cancelled.cancel();
    ASSERT_TRUE(spinUntil([&] { return ranAt >= 0; }));
    EXPECT_GE(ranAt, 45);
    spinUntil([] { return false; }, 50);
    EXPECT_FALSE(cancelledRan);
}

TEST(QtRunLoopTest, RepeatingWorkStopsWhenItsHandleGoes) {
    QtRunLoop loop;
    int fired = 0;
    std::unique_ptr<TaskHandle> timer;
    timer = std::make_unique<TaskHandle>(loop.every(0.005s, [&] {
        if (++fired == 3) {
            timer.reset();  // dropping the handle from inside the work is allowed
        }
    }));
    ASSERT_TRUE(spinUntil([&] { return fired >= 3; }));
    // Room for about twelve more rounds of 5 ms.
    spinUntil([] { return false; }, 60);
    EXPECT_EQ(fired, 3);
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
