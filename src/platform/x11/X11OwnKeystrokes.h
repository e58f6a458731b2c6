#pragma once

#include <chrono>
#include <deque>

namespace murmel {

// The keys this process has just posted through XTest, in the order posted,
// so that the global keyboard can tell them from the user's: the raw key
// events of the X server also report our own paste keystroke, and with Left
// Ctrl as the shortcut its Control would start a dictation.
//
// The server handles our fake key requests in order and reports them in that
// order, so an event of an XTest device that matches the oldest key still
// awaited is ours. A key the server never reported (a request it refused) is
// forgotten after kLifetime, so that it cannot hold back the matching of
// later ones. Main thread only.
class X11OwnKeystrokes {
public:
    using Clock = std::chrono::steady_clock;

    // Far longer than the server takes to report a key, and than the main
    // thread is ever busy before it reads the events.
    static constexpr std::chrono::seconds kLifetime{5};

    // Notes a key press or release about to be posted.
    void posted(unsigned xKeycode, bool press, Clock::time_point now = Clock::now());

    // Whether a press or release that an XTest device reported is the oldest
    // of ours still awaited; if so it is no longer awaited.
    bool takeOwn(unsigned xKeycode, bool press, Clock::time_point now = Clock::now());

    bool isAwaitingAny() const { return !awaited_.empty(); }

private:
    struct Key {
        unsigned xKeycode;
        bool press;
        Clock::time_point postedAt;
    };

    void forgetStale(Clock::time_point now);

    std::deque<Key> awaited_;
};

}  // namespace murmel
