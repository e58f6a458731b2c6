/*
 * Tells own keys from the user's by queue order: both calls first drop entries older than
 * kLifetime from the front, which finds every stale one as long as callers' times never run
 * backwards.
 */
#include "platform/x11/X11OwnKeystrokes.h"

namespace murmel {

void X11OwnKeystrokes::posted(unsigned xKeycode, bool press, Clock::time_point now) {
    forgetStale(now);
    awaited_.push_back({xKeycode, press, now});
}

bool X11OwnKeystrokes::takeOwn(unsigned xKeycode, bool press, Clock::time_point now) {
    forgetStale(now);
    if (awaited_.empty() || awaited_.front().xKeycode != xKeycode ||
        awaited_.front().press != press) {
        return false;
    }
    awaited_.pop_front();
    return true;
}

void X11OwnKeystrokes::forgetStale(Clock::time_point now) {
    while (!awaited_.empty() && now - awaited_.front().postedAt > kLifetime) {
        awaited_.pop_front();
    }
}

}  // namespace murmel
