#pragma once

#include <chrono>

namespace murmel {

using Seconds = std::chrono::duration<double>;
using WallTime = std::chrono::system_clock::time_point;

// Time as the portable code sees it: the wall clock for dates that are stored
// or logged, and a monotonic clock in seconds for animation and timing.
class Clock {
public:
    virtual ~Clock() = default;
    virtual WallTime now() const = 0;
    virtual double monotonicSeconds() const = 0;
};

// The real clocks of the machine.
class SystemClock final : public Clock {
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
    double monotonicSeconds() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace murmel
