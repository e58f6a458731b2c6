/*
 * Records mono float audio from a PulseAudio server and hands it to a tap in buffers of fixed
 * size. `start` creates a threaded main loop and queues `begin` on it; callbacks on the loop's
 * thread then lead from the connection to the server's default source, the stream and its reads.
 * `phase_` goes from connecting to recording to ended and gates these steps, while one timer
 * limits first the start and then the time without audio. `fail` reports a failure once; `stop`
 * ends the thread and releases what remains.
 */
#include "platform/pulse/PulseAudioCapture.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace murmel {
namespace {

// Mono, so a frame is one sample; this must agree with the sample spec in `connectStream`.
constexpr std::size_t kFrameBytes = sizeof(float);
constexpr std::size_t kBufferBytes = kCaptureBufferFrames * kFrameBytes;

pa_usec_t microseconds(Seconds time) {
    // For example, 2 s become 2000000. The result type is unsigned, so the time must not be
    // negative.
    return static_cast<pa_usec_t>(time.count() * PA_USEC_PER_SEC);
}

}  // namespace

PulseAudioCapture::PulseAudioCapture(Seconds startTimeout, Seconds stallTimeout, std::string source)
    : startTimeout_(startTimeout), stallTimeout_(stallTimeout), source_(std::move(source)) {}

PulseAudioCapture::~PulseAudioCapture() {
    // The callbacks hold a raw pointer to this object, so the loop's thread must end before the
    // members go.
    stop();
}

CaptureStart PulseAudioCapture::start(Tap tap, FailureHandler onFailure) {
    // A capture still running is ended first, as both would share the same fields.
    stop();
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) {
        return CaptureStart{CaptureStart::Status::failed, "could not create the audio thread"};
    }
    // Set before the loop's thread starts, because that thread reads these fields and no lock is
    // taken here.
    tap_ = std::move(tap);
    onFailure_ = std::move(onFailure);
    phase_ = Phase::connecting;
    // Even creating the connection may read configuration or resolve a host
    // name: all of it happens on the loop's thread.
    pa_mainloop_api_once(pa_threaded_mainloop_get_api(mainloop_), beginInLoop, this);
    // If the thread does not start, `begin` has not run either, so the loop is the only PulseAudio
    // object to free.
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
        tap_ = nullptr;
        onFailure_ = nullptr;
        phase_ = Phase::ended;
        return CaptureStart{CaptureStart::Status::failed, "could not start the audio thread"};
    }
    // This says only that the thread runs. A missing server or source is reported later, through
    // `onFailure`.
    return CaptureStart{CaptureStart::Status::started, {}};
}

// Must not be called from the tap or the failure handler: both run on the loop's thread, and
// stopping the loop waits for that thread to end.
void PulseAudioCapture::stop() {
    if (mainloop_ == nullptr) {
        return;
    }
    // Once the loop's thread has ended no callback runs any more, and the
    // objects are this thread's alone. Disconnecting only closes the socket.
    pa_threaded_mainloop_stop(mainloop_);
    if (stream_ != nullptr) {
        // Disconnecting can invoke a state callback on the spot, so the callbacks are removed
        // first.
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    // The timer and the context were made with the loop's API, so they have to go before the loop
    // is freed.
    if (timer_ != nullptr) {
        pa_threaded_mainloop_get_api(mainloop_)->time_free(timer_);
        timer_ = nullptr;
    }
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
    phase_ = Phase::ended;
    tap_ = nullptr;
    onFailure_ = nullptr;
    // A partly filled buffer is discarded, so the next capture does not begin with old audio.
    bufferedBytes_ = 0;
}

void PulseAudioCapture::beginInLoop(pa_mainloop_api* /*api*/, void* self) {
    static_cast<PulseAudioCapture*>(self)->begin();
}

void PulseAudioCapture::contextStateChanged(pa_context* /*context*/, void* self) {
    static_cast<PulseAudioCapture*>(self)->contextChanged();
}

void PulseAudioCapture::serverInfoArrived(pa_context* /*context*/, const pa_server_info* info,
                                          void* self) {
    // `info` is null when the query failed; that is treated like a server without a default
    // source.
    static_cast<PulseAudioCapture*>(self)->recordFrom(info != nullptr ? info->default_source_name
                                                                      : nullptr);
}

void PulseAudioCapture::streamStateChanged(pa_stream* /*stream*/, void* self) {
    static_cast<PulseAudioCapture*>(self)->streamChanged();
}

void PulseAudioCapture::streamReadable(pa_stream* stream, std::size_t /*bytes*/, void* self) {
    static_cast<PulseAudioCapture*>(self)->read(stream);
}

void PulseAudioCapture::timerFired(pa_mainloop_api* /*api*/, pa_time_event* /*event*/,
                                   const struct timeval* /*time*/, void* self) {
    auto* capture = static_cast<PulseAudioCapture*>(self);
    // The same timer serves both limits: while recording it means that audio stopped coming,
    // before that the start took too long.
    if (capture->phase_ == Phase::recording) {
        capture->fail(CaptureFailure::Kind::lost, pa_strerror(PA_ERR_TIMEOUT));
    } else {
        capture->fail(CaptureFailure::Kind::failed, pa_strerror(PA_ERR_TIMEOUT));
    }
}

// The loop's thread, from here on: callbacks run with the loop locked.

void PulseAudioCapture::begin() {
    if (phase_ != Phase::connecting) {
        return;
    }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    context_ = pa_context_new(api, "Murmel");
    if (context_ == nullptr) {
        fail(CaptureFailure::Kind::failed, "could not create a sound server context");
        return;
    }
    // One limit for the whole start: connection, the server's answer, the
    // stream.
    timer_ = pa_context_rttime_new(context_, pa_rtclock_now() + microseconds(startTimeout_),
                                   timerFired, this);
    pa_context_set_state_callback(context_, contextStateChanged, this);
    // The flag keeps the library from launching a server of its own, so a missing one shows up as
    // a failure.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        fail(CaptureFailure::Kind::noDevice, pa_strerror(pa_context_errno(context_)));
    }
}

void PulseAudioCapture::contextChanged() {
    if (phase_ == Phase::ended) {
        return;
    }
    pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY && phase_ == Phase::connecting && stream_ == nullptr) {
        // Its default source.
        if (pa_operation* query = pa_context_get_server_info(context_, serverInfoArrived, this)) {
            // This drops only our reference; the query goes on and still calls
            // `serverInfoArrived`.
            pa_operation_unref(query);
        } else {
            fail(CaptureFailure::Kind::failed, pa_strerror(pa_context_errno(context_)));
        }
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        std::string reason = pa_strerror(pa_context_errno(context_));
        if (phase_ == Phase::recording) {
            fail(CaptureFailure::Kind::lost, reason);  // the server went away
        } else {
            fail(CaptureFailure::Kind::noDevice, reason);  // no server to talk to
        }
    }
}

void PulseAudioCapture::recordFrom(const char* defaultSource) {
    if (phase_ != Phase::connecting) {
        return;
    }
    // Kept even when a source was chosen, because `streamChanged` falls back only if the server
    // has a default.
    defaultSource_ = defaultSource != nullptr ? defaultSource : "";
    if (!source_.empty()) {
        onDefault_ = false;
        connectStream(source_.c_str());
        return;
    }
    if (defaultSource_.empty()) {
        fail(CaptureFailure::Kind::noDevice, "no default source");
        return;
    }
    onDefault_ = true;
    // No name is given, which leaves the choice of the default source to the server.
    connectStream(nullptr);
}

// `device`: the source's name; none for the default.
void PulseAudioCapture::connectStream(const char* device) {
    // The server converts from the device's own format and rate to this one.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(kCaptureSampleRate),
                              1};
    stream_ = pa_stream_new(context_, "Dictation", &spec, nullptr);
    if (stream_ == nullptr) {
        fail(CaptureFailure::Kind::failed, pa_strerror(pa_context_errno(context_)));
        return;
    }
    pa_stream_set_state_callback(stream_, streamStateChanged, this);
    pa_stream_set_read_callback(stream_, streamReadable, this);
    pa_buffer_attr attributes{};
    // The value with all bits set leaves a field to the server. Only `fragsize` is chosen here,
    // asking for fragments of one tap buffer; `tlength`, `prebuf` and `minreq` concern playback.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(kBufferBytes);
    if (pa_stream_connect_record(stream_, device, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
        fail(CaptureFailure::Kind::failed, pa_strerror(pa_context_errno(context_)));
    }
}

void PulseAudioCapture::streamChanged() {
    if (phase_ == Phase::ended) {
        return;
    }
    pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY && phase_ == Phase::connecting) {
        // From now on the limit is on the time without audio.
        phase_ = Phase::recording;
        rearmTimer();
    } else if (!PA_STREAM_IS_GOOD(state)) {
        int error = pa_context_errno(context_);
        if (phase_ == Phase::connecting && error == PA_ERR_NOENTITY && !onDefault_ &&
            !defaultSource_.empty()) {
            // The chosen source is gone: the default one serves instead.
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_unref(stream_);
            stream_ = nullptr;
            // With this set, a failure of the default source is reported and not retried, so the
            // fallback happens at most once. The timer is not restarted, so both attempts share
            // the start limit.
            onDefault_ = true;
            connectStream(nullptr);
            return;
        }
        if (phase_ == Phase::recording) {
            // The source was removed (the stream is killed), or the
            // connection ended.
            fail(CaptureFailure::Kind::lost, pa_strerror(error));
        } else if (error == PA_ERR_NOENTITY) {
            fail(CaptureFailure::Kind::noDevice, pa_strerror(error));  // the source went away
        } else {
            fail(CaptureFailure::Kind::failed, pa_strerror(error));
        }
    }
}

void PulseAudioCapture::rearmTimer() {
    if (timer_ != nullptr) {
        // The limit counts from now: at 2 s, audio at 10.0 s and 11.5 s moves the deadline to 12.0
        // s and then to 13.5 s.
        pa_context_rttime_restart(context_, timer_, pa_rtclock_now() + microseconds(stallTimeout_));
    }
}

// Reported once; from then on the capture delivers nothing and waits for
// `stop`, which releases the connection.
void PulseAudioCapture::fail(CaptureFailure::Kind kind, std::string reason) {
    if (phase_ == Phase::ended) {
        return;  // a connection that fails at once reports through two paths
    }
    // Set before the handler is called, so later callbacks return early and nothing is reported
    // twice.
    phase_ = Phase::ended;
    if (timer_ != nullptr) {
        pa_threaded_mainloop_get_api(mainloop_)->time_free(timer_);
        timer_ = nullptr;
    }
    if (stream_ != nullptr) {
        // The stream and the context are left for `stop`, since this may be running inside one of
        // their callbacks.
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
    }
    if (onFailure_) {
        onFailure_(CaptureFailure{kind, std::move(reason)});
    }
}

// The tap. Hands on whole buffers; a hole in the stream becomes silence so
// the recogniser keeps the timing.
void PulseAudioCapture::read(pa_stream* stream) {
    if (phase_ != Phase::recording) {
        return;
    }
    // Any read while recording counts as a sign of life, even one that brings only a hole.
    rearmTimer();
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes means that nothing was peeked, and then `pa_stream_drop` must not be called.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
            return;
        }
        // No data with a byte count above zero is a hole of that length.
        if (data != nullptr) {
            collect(static_cast<const unsigned char*>(data), bytes);
        } else {
            collectSilence(bytes);
        }
        // Releases the peeked fragment; without this the next peek would return the same one and
        // the loop would not end.
        pa_stream_drop(stream);
    }
}

void PulseAudioCapture::collect(const unsigned char* bytes, std::size_t count) {
    auto* buffer = reinterpret_cast<unsigned char*>(buffer_.data());
    while (count > 0) {
        // Takes only what still fits. If the buffer held 4096 bytes with 4000 filled, 200 new ones
        // would be split: 96 complete and deliver it, and 104 start the next.
        std::size_t chunk = std::min(count, kBufferBytes - bufferedBytes_);
        std::memcpy(buffer + bufferedBytes_, bytes, chunk);
        bufferedBytes_ += chunk;
        bytes += chunk;
        count -= chunk;
        deliverBuffer();
    }
}

void PulseAudioCapture::collectSilence(std::size_t count) {
    auto* buffer = reinterpret_cast<unsigned char*>(buffer_.data());
    while (count > 0) {
        std::size_t chunk = std::min(count, kBufferBytes - bufferedBytes_);
        // Zero bytes read as the float 0.0, which is silence.
        std::memset(buffer + bufferedBytes_, 0, chunk);
        bufferedBytes_ += chunk;
        count -= chunk;
        deliverBuffer();
    }
}

void PulseAudioCapture::deliverBuffer() {
    // A partly filled buffer stays until later fragments complete it, so the tap gets the same
    // number of frames each time.
    if (bufferedBytes_ == kBufferBytes) {
        // The next fragment overwrites the buffer from its start, so a tap must copy whatever it
        // wants to keep before it returns.
        bufferedBytes_ = 0;
        if (tap_) {
            tap_(buffer_.data(), kCaptureBufferFrames);
        }
    }
}

}  // namespace murmel
