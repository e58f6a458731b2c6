#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/pulse/PulseLoopStep.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_server_info;
struct pa_time_event;

namespace murmel {

// Tells when the sound server's inputs may have changed: a source came or
// went, the default source changed, or the connection to the server was lost
// or made again. Keeps a connection of its own, on a threaded mainloop of its
// own, that the server tells of its changes (nobody asks it again and again).
// A lost or refused connection is tried again after a pause that grows with
// each failure, or at once when `reconnectNow` is asked; a server that never
// answers costs nothing but the waiting connection.
class PulseSourceWatcher {
public:
    // The first pause before connecting again, and the longest.
    static constexpr Seconds kFirstRetry{1};
    static constexpr Seconds kLongestRetry{60};

    // `onChange` runs on `mainThread`, once for changes that come close
    // together. Connects at once, on the loop's thread.
    PulseSourceWatcher(RunLoop& mainThread, std::function<void()> onChange);
    // Drops the connection without waiting for the server; `onChange` is not
    // called afterwards.
    ~PulseSourceWatcher();
    PulseSourceWatcher(const PulseSourceWatcher&) = delete;
    PulseSourceWatcher& operator=(const PulseSourceWatcher&) = delete;

    // Without a connection: connects again now rather than after the pause.
    // Any thread; returns at once.
    void reconnectNow();

private:
    // What the loop's thread hands to the main thread; it outlives the
    // watcher while a delivery is on its way.
    struct Delivery {
        Delivery(RunLoop& loop, std::function<void()> call)
            : mainThread(loop), onChange(std::move(call)) {}
        RunLoop& mainThread;
        std::function<void()> onChange;
        std::atomic<bool> pending{false};
    };

    // The loop's thread.
    void connect();
    void dropContext();
    void contextChanged();
    void serverChanged(const pa_server_info* info);
    void scheduleRetry();
    void announce();

    std::shared_ptr<Delivery> delivery_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    // The loop's thread, or any thread holding the loop's lock.
    pa_context* context_ = nullptr;
    pa_time_event* retry_ = nullptr;
    Seconds retryDelay_ = kFirstRetry;
    PulseLoopStep connectStep_{[this] { connect(); }};
    // The connection is up, and the server's default source once known.
    bool connected_ = false;
    bool knowsDefault_ = false;
    std::string defaultSource_;
};

}  // namespace murmel
