/*
 * Answers questions about the server's sources and hands out captures. A listing runs a
 * short-lived mainloop inside sourcesNow: the ready connection asks for the sources, sourceArrived
 * sorts them into the Listing on the stack, and a quit code tells whether the list may be used.
 * listSources wraps this in a thread, while changes reach onSourcesChange through the watcher's
 * separate connection.
 */
#include "platform/pulse/PulseAudioInput.h"

#include <pulse/pulseaudio.h>

#include <utility>

#include "platform/pulse/PulseAudioCapture.h"

namespace murmel {
namespace {

// One listing: a private loop on the calling thread that ends when the list
// is complete, the connection fails or the time is up.
struct Listing {
    pa_mainloop* loop = nullptr;
    std::vector<AudioSource> devices;
    std::vector<AudioSource> monitors;
};

void sourceArrived(pa_context* /*context*/, const pa_source_info* info, int eol, void* data) {
    auto* listing = static_cast<Listing*>(data);
    // The end marker carries no source. Quitting with 0 makes sourcesNow keep what was gathered;
    // the other quits pass 1, and then a partial list is thrown away.
    if (eol != 0 || info == nullptr) {
        pa_mainloop_quit(listing->loop, 0);
        return;
    }
    // A missing or empty description gives way to the name, so name "x" with description ""
    // becomes {"x", "x"}.
    AudioSource source{info->name != nullptr ? info->name : "",
                       info->description != nullptr && *info->description != '\0'
                           ? info->description
                           : (info->name != nullptr ? info->name : "")};
    // A source is chosen by its name, and an empty name already means the default.
    if (source.name.empty()) {
        return;
    }
    if (info->monitor_of_sink != PA_INVALID_INDEX) {
        listing->monitors.push_back(std::move(source));
    } else {
        listing->devices.push_back(std::move(source));
    }
}

void contextChanged(pa_context* context, void* data) {
    auto* listing = static_cast<Listing*>(data);
    pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        // Releasing the operation only gives up our reference; the query goes on.
        if (pa_operation* query = pa_context_get_source_info_list(context, sourceArrived, data)) {
            pa_operation_unref(query);
        } else {
            pa_mainloop_quit(listing->loop, 1);
        }
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        pa_mainloop_quit(listing->loop, 1);
    }
}

void timeUp(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const struct timeval* /*time*/,
            void* data) {
    pa_mainloop_quit(static_cast<Listing*>(data)->loop, 1);
}

}  // namespace

// The handler is looked up at each change, so onSourcesChange may be set after construction.
PulseAudioInput::PulseAudioInput(RunLoop& mainThread, Seconds startTimeout)
    : startTimeout_(startTimeout), watcher_(mainThread, lifetime_.guard([](PulseAudioInput& input) {
          if (input.onSourcesChange) {
              input.onSourcesChange();
          }
      })) {}

PulseAudioInput::~PulseAudioInput() {
    // A std::thread destroyed while still joinable ends the program.
    if (listing_.joinable()) {
        listing_.join();
    }
}

std::unique_ptr<AudioCapture> PulseAudioInput::makeCapture() {
    // The capture takes its own copy of the name, so a later useSource affects only later
    // captures.
    return std::make_unique<PulseAudioCapture>(startTimeout_, Seconds(5), source_);
}

void PulseAudioInput::requestAccess(std::function<void(bool granted)> onAnswer) {
    if (onAnswer) {
        onAnswer(true);
    }
}

void PulseAudioInput::listSources(std::function<void(std::vector<AudioSource> sources)> onList) {
    watcher_.reconnectNow();
    if (listing_.joinable()) {
        listing_.join();
    }
    // Captures the timeout and the handler but not the object, so the thread touches no member.
    listing_ = std::thread([timeout = startTimeout_, onList = std::move(onList)] {
        std::vector<AudioSource> sources = sourcesNow(timeout);
        if (onList) {
            onList(std::move(sources));
        }
    });
}

std::vector<AudioSource> PulseAudioInput::sourcesNow(Seconds timeout) {
    Listing listing;
    listing.loop = pa_mainloop_new();
    if (listing.loop == nullptr) {
        return {};
    }
    pa_mainloop_api* api = pa_mainloop_get_api(listing.loop);
    pa_context* context = pa_context_new(api, "Murmel");
    bool complete = false;
    if (context != nullptr) {
        pa_time_event* timer = pa_context_rttime_new(
            context, pa_rtclock_now() + static_cast<pa_usec_t>(timeout.count() * PA_USEC_PER_SEC),
            timeUp, &listing);
        pa_context_set_state_callback(context, contextChanged, &listing);
        // Stays 1 when connecting fails at once and the loop never runs, which gives an empty
        // list.
        int result = 1;
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            pa_mainloop_run(listing.loop, &result);
        }
        complete = result == 0;
        if (timer != nullptr) {
            api->time_free(timer);
        }
        // Disconnecting changes the state, which must not call contextChanged again.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(listing.loop);
    if (!complete) {
        return {};
    }
    std::vector<AudioSource> sources = std::move(listing.devices);
    sources.insert(sources.end(), listing.monitors.begin(), listing.monitors.end());
    return sources;
}

}  // namespace murmel
