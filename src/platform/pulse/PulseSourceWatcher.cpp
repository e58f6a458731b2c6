/*
 * Keeps one subscribed connection and turns its events into calls of onChange on the main thread.
 * connect sets up the context; contextChanged subscribes once it is ready or schedules a retry
 * once it has failed, and the retry's timer leads back to connect. Source events, a changed
 * default and a gained or lost connection end in announce, which merges those close together. The
 * connection's state belongs to the loop's thread or whoever holds its lock; only the Delivery is
 * shared with the main thread.
 */
#include "platform/pulse/PulseSourceWatcher.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace murmel {
namespace {

// Seconds(1) becomes 1,000,000.
pa_usec_t microseconds(Seconds time) {
    return static_cast<pa_usec_t>(time.count() * PA_USEC_PER_SEC);
}

}  // namespace

PulseSourceWatcher::PulseSourceWatcher(RunLoop& mainThread, std::function<void()> onChange)
    : delivery_(std::make_shared<Delivery>(mainThread, std::move(onChange))) {
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) {
        return;
    }
    connectStep_.schedule(mainloop_);
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
    }
}

PulseSourceWatcher::~PulseSourceWatcher() {
    if (mainloop_ == nullptr) {
        return;
    }
    // Once the loop's thread has ended no callback runs any more, and the
    // objects are this thread's alone. Disconnecting only closes the socket.
    pa_threaded_mainloop_stop(mainloop_);
    // The timer and the context both belong to the loop, so they go before it is freed.
    if (retry_ != nullptr) {
        pa_threaded_mainloop_get_api(mainloop_)->time_free(retry_);
        retry_ = nullptr;
    }
    dropContext();
    pa_threaded_mainloop_free(mainloop_);
    // A delivery on its way finds nothing to call.
    delivery_->onChange = nullptr;
}

void PulseSourceWatcher::reconnectNow() {
    if (mainloop_ == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(mainloop_);
    // A pending retry is the sign that there is no connection and no attempt under way. Otherwise
    // there is nothing to hurry.
    if (retry_ != nullptr) {
        pa_threaded_mainloop_get_api(mainloop_)->time_free(retry_);
        retry_ = nullptr;
        retryDelay_ = kFirstRetry;
        // Scheduled rather than called, because the caller may be on another thread and connecting
        // may block.
        connectStep_.schedule(mainloop_);
    }
    pa_threaded_mainloop_unlock(mainloop_);
}

void PulseSourceWatcher::connect() {
    dropContext();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Murmel");
    if (context_ == nullptr) {
        scheduleRetry();
        return;
    }
    pa_context_set_state_callback(
        context_,
        [](pa_context*, void* self) { static_cast<PulseSourceWatcher*>(self)->contextChanged(); },
        this);
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context* context, pa_subscription_event_type_t event, std::uint32_t, void* self) {
            auto* watcher = static_cast<PulseSourceWatcher*>(self);
            // An event packs what it is about and what happened into one number; the two masks
            // take them apart. A removed source, for example, is the source facility combined with
            // the remove type.
            const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
            if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
                // A source's own changes (volume, running or suspended) come
                // often and change nothing that is offered.
                if (type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_REMOVE) {
                    watcher->announce();
                }
            } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
                // Told for any of the server's settings: the default source is
                // looked at.
                if (pa_operation* query = pa_context_get_server_info(
                        context,
                        [](pa_context*, const pa_server_info* info, void* self) {
                            static_cast<PulseSourceWatcher*>(self)->serverChanged(info);
                        },
                        self)) {
                    pa_operation_unref(query);
                }
            }
        },
        this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        scheduleRetry();
    }
}

void PulseSourceWatcher::dropContext() {
    if (context_ == nullptr) {
        return;
    }
    // The callbacks go first: otherwise contextChanged would take our own disconnect for a lost
    // connection and schedule a retry.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseSourceWatcher::contextChanged() {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) {
        connected_ = true;
        retryDelay_ = kFirstRetry;
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                              PA_SUBSCRIPTION_MASK_SERVER);
        // Subscribing comes before asking for the default, so a default that changes after the
        // answer is still told.
        if (pa_operation* subscription = pa_context_subscribe(context_, mask, nullptr, nullptr)) {
            pa_operation_unref(subscription);
        }
        if (pa_operation* query = pa_context_get_server_info(
                context_,
                [](pa_context*, const pa_server_info* info, void* self) {
                    static_cast<PulseSourceWatcher*>(self)->serverChanged(info);
                },
                this)) {
            pa_operation_unref(query);
        }
        // The sources may have changed while nobody was told: before this
        // connection, or while the server was away.
        announce();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        // Only the loss of a working connection is news. Retries that fail one after another
        // announce nothing.
        if (connected_) {
            announce();  // the sources went with the server
        }
        connected_ = false;
        // The first answer on the next connection is then only remembered; becoming ready has
        // already announced.
        knowsDefault_ = false;
        scheduleRetry();
    }
}

void PulseSourceWatcher::serverChanged(const pa_server_info* info) {
    if (info == nullptr) {
        return;
    }
    std::string source = info->default_source_name != nullptr ? info->default_source_name : "";
    // With answers "a", "a", "b", the first is remembered, the second changes nothing and the
    // third announces.
    if (knowsDefault_ && source != defaultSource_) {
        announce();
    }
    knowsDefault_ = true;
    defaultSource_ = std::move(source);
}

void PulseSourceWatcher::scheduleRetry() {
    // One failure can arrive twice, from the result of connecting and from the state callback. The
    // second must neither add a timer nor double the pause again.
    if (retry_ != nullptr || connectStep_.isDue()) {
        return;
    }
    timeval due{};
    pa_timeval_add(pa_gettimeofday(&due), microseconds(retryDelay_));
    // The pauses run 1, 2, 4, 8, 16, 32 and then 60 seconds, since 64 exceeds the limit. A
    // connection that becomes ready starts them over.
    retryDelay_ = std::min(retryDelay_ * 2, kLongestRetry);
    retry_ = pa_threaded_mainloop_get_api(mainloop_)->time_new(
        pa_threaded_mainloop_get_api(mainloop_), &due,
        [](pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self) {
            auto* watcher = static_cast<PulseSourceWatcher*>(self);
            api->time_free(event);
            // Cleared before connecting: if that fails at once, scheduleRetry would see the old
            // timer and set no new one, and the retries would end.
            watcher->retry_ = nullptr;
            watcher->connect();
        },
        this);
}

void PulseSourceWatcher::announce() {
    if (delivery_->pending.exchange(true)) {
        return;  // the one on its way tells this change too
    }
    // Holds the Delivery and not the watcher, which may be gone when this runs.
    delivery_->mainThread.post([delivery = delivery_] {
        // Cleared before the call, so a change that arrives while onChange runs posts another
        // delivery instead of being lost.
        delivery->pending = false;
        if (delivery->onChange) {
            delivery->onChange();
        }
    });
}

}  // namespace murmel
