/*
 * Simulates a run loop over two stores: a list of posted work, and a queue of timers keyed by due
 * time and then sequence number. runPending empties the list before it takes each timer, and
 * advance goes through the timers up to its target, moving time_ to their due times. Only the
 * posted list is locked; the queue and the clock must stay on one thread.
 */
#include "platform/fake/VirtualRunLoop.h"

#include <algorithm>

namespace murmel {

VirtualRunLoop::VirtualRunLoop(WallTime start) : wallOrigin_(start) {}

void VirtualRunLoop::post(std::function<void()> work) {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(work));
}

TaskHandle VirtualRunLoop::after(Seconds delay, std::function<void()> work) {
    return schedule(std::max(0.0, delay.count()), 0, std::move(work));
}

TaskHandle VirtualRunLoop::every(Seconds interval, std::function<void()> work) {
    // A zero interval would spin forever in virtual time; treat it as tiny.
    double step = std::max(interval.count(), 1e-6);
    return schedule(step, step, std::move(work));
}

TaskHandle VirtualRunLoop::schedule(double delay, double interval, std::function<void()> work) {
    auto token = std::make_shared<TaskToken>();
    Entry entry{time_ + delay, nextSequence_++, interval, token,
                std::make_shared<std::function<void()>>(std::move(work))};
    // std::move is only a cast here: the entry is moved from inside emplace, after the key was
    // built from it.
    queue_.emplace(std::make_pair(entry.due, entry.sequence), std::move(entry));
    return TaskHandle(token);
}

WallTime VirtualRunLoop::now() const {
    return wallOrigin_ + std::chrono::duration_cast<WallTime::duration>(Seconds(time_));
}

double VirtualRunLoop::monotonicSeconds() const {
    return time_;
}

void VirtualRunLoop::setWallClock(WallTime time) {
    // Moves the origin, not time_, so timers keep their due times. With time_ at 5, the origin
    // becomes five seconds before the given time, and now() returns that time.
    wallOrigin_ = time - std::chrono::duration_cast<WallTime::duration>(Seconds(time_));
}

void VirtualRunLoop::drainPosted() {
    for (;;) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(postedMutex_);
            // Taken out under the lock and run outside it, so work may post again without locking
            // the mutex twice; what it posts comes in the next batch.
            batch.swap(posted_);
        }
        if (batch.empty()) {
            return;
        }
        for (auto& work : batch) {
            if (work) {
                work();
            }
        }
    }
}

bool VirtualRunLoop::runNextDueAtOrBefore(double limit) {
    for (auto it = queue_.begin(); it != queue_.end(); it = queue_.begin()) {
        if (it->first.first > limit) {
            return false;
        }
        Entry entry = std::move(it->second);
        queue_.erase(it);
        // Cancelled entries stay queued until they are reached, then drop out without moving time
        // or counting as run.
        if (entry.token->cancelled) {
            continue;
        }
        time_ = std::max(time_, entry.due);
        if (entry.interval > 0) {
            Entry next = entry;
            // Counted from the due time, not from time_, so repeats do not drift: an interval of
            // 0.5 gives 0.5, 1.0, 1.5. Queued before the work runs and sharing its token, so work
            // that cancels its own timer stops this next run too.
            next.due = entry.due + entry.interval;
            next.sequence = nextSequence_++;
            queue_.emplace(std::make_pair(next.due, next.sequence), std::move(next));
        }
        (*entry.work)();
        return true;
    }
    return false;
}

int VirtualRunLoop::runPending() {
    int ran = 0;
    for (;;) {
        std::size_t before;
        {
            std::lock_guard lock(postedMutex_);
            before = posted_.size();
        }
        if (before > 0) {
            ran += static_cast<int>(before);
            drainPosted();
            continue;
        }
        if (!runNextDueAtOrBefore(time_)) {
            return ran;
        }
        ++ran;
    }
}

int VirtualRunLoop::advance(Seconds step) {
    double target = time_ + std::max(0.0, step.count());
    // Work due within a nanosecond of the target counts as due: times summed
    // in different orders (a timer's steps, a test's steps) differ in their
    // last bits.
    constexpr double kSameInstant = 1e-9;
    int ran = runPending();
    while (runNextDueAtOrBefore(target + kSameInstant)) {
        ++ran;
        ran += runPending();
    }
    // A timer within the tolerance may have put time_ just past the target; time must not go back.
    time_ = std::max(time_, target);
    return ran + runPending();
}

std::size_t VirtualRunLoop::pendingCount() const {
    std::size_t count = 0;
    for (const auto& [key, entry] : queue_) {
        if (!entry.token->cancelled) {
            ++count;
        }
    }
    std::lock_guard lock(postedMutex_);
    return count + posted_.size();
}

}  // namespace murmel
