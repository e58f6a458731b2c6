#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/RunLoop.h"

namespace murmel {

// A run loop and clock for unit tests: time stands still until the test moves
// it with `advance`, and due work then runs in order of its due time (work due
// at the same moment in the order it was scheduled). Nothing ever sleeps.
class VirtualRunLoop final : public RunLoop, public Clock {
public:
    explicit VirtualRunLoop(WallTime start = WallTime{std::chrono::seconds{1'700'000'000}});

    void post(std::function<void()> work) override;
    TaskHandle after(Seconds delay, std::function<void()> work) override;
    TaskHandle every(Seconds interval, std::function<void()> work) override;

    WallTime now() const override;
    double monotonicSeconds() const override;

    // Test control.
    // Runs everything due now (posted work included), also work that becomes
    // due now while running. Returns how many pieces of work ran.
    int runPending();
    // Moves time forward by `step`, running due work at its due time.
    int advance(Seconds step);
    // Moves the wall clock without running anything (the user set the clock).
    void setWallClock(WallTime time);
    // Number of scheduled, uncancelled tasks (posted work included).
    std::size_t pendingCount() const;

private:
    struct Entry {
        double due = 0;
        std::uint64_t sequence = 0;
        double interval = 0;  // 0 for one-shot work
        std::shared_ptr<TaskToken> token;
        std::shared_ptr<std::function<void()>> work;
    };

    TaskHandle schedule(double delay, double interval, std::function<void()> work);
    void drainPosted();
    bool runNextDueAtOrBefore(double limit);

    double time_ = 0;
    WallTime wallOrigin_;
    std::uint64_t nextSequence_ = 0;
    std::multimap<std::pair<double, std::uint64_t>, Entry> queue_;
    mutable std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
};

}  // namespace murmel
