#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/x11/InputShapeSchedule.h"

namespace murmel {
namespace {

using Ms = InputShapeSchedule::Milliseconds;

// The times (ms) at which the shape is set for pictures at `pictures`, with
// a single timer restarted by each picture, as the overlay hints run it.
std::vector<int> restates(const std::vector<int>& pictures, int until) {
    std::vector<int> shapes;
    int lastPicture = -1;
    int timer = -1;  // when the timer fires next; -1 when stopped
    std::size_t next = 0;
    for (int now = 0; now <= until; ++now) {
        if (next < pictures.size() && pictures[next] == now) {
            ++next;
            lastPicture = now;
            shapes.push_back(now);
            timer = now + static_cast<int>(InputShapeSchedule::kAfterPicture.count());
            continue;
        }
        if (timer == now) {
            const auto wait = InputShapeSchedule::turn(Ms(now - lastPicture));
            timer = -1;
            if (wait) {
                shapes.push_back(now);
                timer = now + static_cast<int>(wait->count());
            }
        }
    }
    return shapes;
}

std::vector<int> every(int interval, int from, int to) {
    std::vector<int> times;
    for (int t = from; t <= to; t += interval) {
        times.push_back(t);
    }
    return times;
}

TEST(InputShapeScheduleTest, AnAnimationCostsTwoChangesPerPictureAndTheLastBufferIsCovered) {
    for (const int interval : {33, 17}) {  // an idle orb, a dictating one
        const std::vector<int> pictures = every(interval, 0, 990);
        const std::vector<int> shapes = restates(pictures, 2000);
        const int last = pictures.back();
        const auto during =
            std::count_if(shapes.begin(), shapes.end(), [last](int t) { return t < last; });
        EXPECT_LE(during, 2 * static_cast<long>(pictures.size()))
            << "the shape is set no more than twice per picture while they come, every " << interval
            << " ms";
        // Between any two pictures, a change after the first one's buffer.
        for (std::size_t i = 0; i + 1 < pictures.size(); ++i) {
            EXPECT_TRUE(std::any_of(shapes.begin(), shapes.end(),
                                    [&](int t) { return t > pictures[i] && t < pictures[i + 1]; }))
                << "between the pictures at " << pictures[i] << " and " << pictures[i + 1];
        }
        // After the last picture, often for a while, then never again.
        std::vector<int> after;
        std::copy_if(shapes.begin(), shapes.end(), std::back_inserter(after),
                     [last](int t) { return t > last; });
        ASSERT_FALSE(after.empty());
        EXPECT_LE(after.front() - last, 10);
        for (std::size_t i = 1; i < after.size(); ++i) {
            EXPECT_LE(after[i] - after[i - 1], 40) << "at " << after[i];
        }
        EXPECT_GE(after.back() - last, 90);
        EXPECT_LE(after.back() - last, 110);
    }
}

TEST(InputShapeScheduleTest, EndsLongAfterThePicture) {
    EXPECT_TRUE(InputShapeSchedule::turn(Ms(6)).has_value());
    EXPECT_TRUE(InputShapeSchedule::turn(InputShapeSchedule::kAfterLastPicture).has_value());
    EXPECT_FALSE(
        InputShapeSchedule::turn(InputShapeSchedule::kAfterLastPicture + Ms(1)).has_value());
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
