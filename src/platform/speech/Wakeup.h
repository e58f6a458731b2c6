#pragma once

#include <semaphore.h>

#include <chrono>

namespace murmel {

// Wakes a sleeping worker thread. `post` never blocks, locks or allocates, so
// the audio thread may call it; every post wakes one wait.
class Wakeup {
public:
    Wakeup();
    ~Wakeup();

    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    void post();
    void wait();
    // False when `timeout` passed without a post.
    bool waitFor(std::chrono::milliseconds timeout);

private:
    sem_t semaphore_;
};

}  // namespace murmel
