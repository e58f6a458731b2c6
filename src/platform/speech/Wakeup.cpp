/*
 * Wraps a process-private POSIX semaphore that counts posts, so one made before the wait is kept.
 */
#include "platform/speech/Wakeup.h"

#include <cerrno>
#include <ctime>

namespace murmel {

Wakeup::Wakeup() {
    sem_init(&semaphore_, 0, 0);
}

Wakeup::~Wakeup() {
    sem_destroy(&semaphore_);
}

void Wakeup::post() {
    sem_post(&semaphore_);
}

void Wakeup::wait() {
    while (sem_wait(&semaphore_) != 0 && errno == EINTR) {
    }
}

bool Wakeup::waitFor(std::chrono::milliseconds timeout) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // May exceed a second: 1500 ms plus 700,000,000 ns carries 2 s and leaves 200,000,000 ns.
    const auto nanoseconds = std::chrono::nanoseconds(timeout).count() + deadline.tv_nsec;
    deadline.tv_sec += nanoseconds / 1'000'000'000;
    deadline.tv_nsec = nanoseconds % 1'000'000'000;
    int result;
    // The deadline is absolute, so retrying after a signal doesn't lengthen the wait.
    while ((result = sem_clockwait(&semaphore_, CLOCK_MONOTONIC, &deadline)) != 0 &&
           errno == EINTR) {
    }
    return result == 0;
}

}  // namespace murmel
