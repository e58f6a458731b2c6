#include "platform/pulse/PulseAudioCapture.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace murmel {
namespace {

constexpr std::size_t kFrameBytes = sizeof(float);
constexpr std::size_t kBufferBytes = kCaptureBufferFrames * kFrameBytes;

CaptureStart failure(CaptureStart::Status status, std::string reason = {}) {
    return CaptureStart{status, std::move(reason)};
}

struct ServerInfo {
    pa_threaded_mainloop* mainloop = nullptr;
    bool done = false;
    std::string defaultSource;
};

void serverInfoArrived(pa_context* /*context*/, const pa_server_info* info, void* userdata) {
    auto* result = static_cast<ServerInfo*>(userdata);
    if (info != nullptr && info->default_source_name != nullptr) {
        result->defaultSource = info->default_source_name;
    }
    result->done = true;
    pa_threaded_mainloop_signal(result->mainloop, 0);
}

}  // namespace

PulseAudioCapture::PulseAudioCapture(Seconds timeout) : timeout_(timeout) {}

PulseAudioCapture::~PulseAudioCapture() {
    stop();
}

void PulseAudioCapture::contextStateChanged(pa_context* /*context*/, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseAudioCapture*>(self)->mainloop_, 0);
}

void PulseAudioCapture::streamStateChanged(pa_stream* /*stream*/, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseAudioCapture*>(self)->mainloop_, 0);
}

void PulseAudioCapture::streamReadable(pa_stream* stream, std::size_t /*bytes*/, void* self) {
    static_cast<PulseAudioCapture*>(self)->read(stream);
}

template <typename Done>
bool PulseAudioCapture::waitUntil(Done done) {
    while (!done()) {
        if (timedOut_) {
            return false;
        }
        pa_threaded_mainloop_wait(mainloop_);
    }
    return true;
}

CaptureStart PulseAudioCapture::start(Tap tap) {
    stop();
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) {
        return failure(CaptureStart::Status::failed, "could not create the audio thread");
    }
    pa_threaded_mainloop_lock(mainloop_);
    tap_ = std::move(tap);
    CaptureStart result = connect();
    if (timer_ != nullptr) {
        pa_threaded_mainloop_get_api(mainloop_)->time_free(timer_);
        timer_ = nullptr;
    }
    pa_threaded_mainloop_unlock(mainloop_);
    if (!result.ok()) {
        stop();
    }
    return result;
}

// With the loop locked; the loop's thread runs once the context exists.
CaptureStart PulseAudioCapture::connect() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    context_ = pa_context_new(api, "Murmel");
    if (context_ == nullptr) {
        return failure(CaptureStart::Status::failed, "could not create a sound server context");
    }
    pa_context_set_state_callback(context_, contextStateChanged, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return failure(CaptureStart::Status::noDevice);
    }
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        return failure(CaptureStart::Status::failed, "could not start the audio thread");
    }
    timedOut_ = false;
    auto microseconds = static_cast<pa_usec_t>(timeout_.count() * PA_USEC_PER_SEC);
    timer_ = pa_context_rttime_new(
        context_, pa_rtclock_now() + microseconds,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            auto* capture = static_cast<PulseAudioCapture*>(self);
            capture->timedOut_ = true;
            pa_threaded_mainloop_signal(capture->mainloop_, 0);
        },
        this);
    const std::string timeoutReason = pa_strerror(PA_ERR_TIMEOUT);

    // The server.
    bool connected = waitUntil([this] {
        pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!connected) {
        return failure(CaptureStart::Status::failed, timeoutReason);
    }
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        return failure(CaptureStart::Status::noDevice);  // no server to talk to
    }

    // Its default source.
    ServerInfo info{mainloop_};
    pa_operation* query = pa_context_get_server_info(context_, serverInfoArrived, &info);
    if (query == nullptr) {
        return failure(CaptureStart::Status::failed, pa_strerror(pa_context_errno(context_)));
    }
    bool answered = waitUntil(
        [&] { return info.done || pa_operation_get_state(query) != PA_OPERATION_RUNNING; });
    if (!answered) {
        // The operation keeps `info` as its callback's target: cancel it first.
        pa_operation_cancel(query);
    }
    pa_operation_unref(query);
    if (!answered) {
        return failure(CaptureStart::Status::failed, timeoutReason);
    }
    if (info.defaultSource.empty()) {
        return failure(CaptureStart::Status::noDevice);
    }

    // The record stream.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(kCaptureSampleRate),
                              1};
    stream_ = pa_stream_new(context_, "Dictation", &spec, nullptr);
    if (stream_ == nullptr) {
        return failure(CaptureStart::Status::failed, pa_strerror(pa_context_errno(context_)));
    }
    pa_stream_set_state_callback(stream_, streamStateChanged, this);
    pa_stream_set_read_callback(stream_, streamReadable, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(kBufferBytes);
    if (pa_stream_connect_record(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
        return failure(CaptureStart::Status::failed, pa_strerror(pa_context_errno(context_)));
    }
    bool settled = waitUntil([this] {
        pa_stream_state_t state = pa_stream_get_state(stream_);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled) {
        return failure(CaptureStart::Status::failed, timeoutReason);
    }
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
        int error = pa_context_errno(context_);
        if (error == PA_ERR_NOENTITY) {
            return failure(CaptureStart::Status::noDevice);  // the default source went away
        }
        return failure(CaptureStart::Status::failed, pa_strerror(error));
    }
    return CaptureStart{CaptureStart::Status::started, {}};
}

// The loop's thread: the tap. Hands on whole buffers; a hole in the stream
// becomes silence so the recogniser keeps the timing.
void PulseAudioCapture::read(pa_stream* stream) {
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
            return;
        }
        if (data != nullptr) {
            collect(static_cast<const unsigned char*>(data), bytes);
        } else {
            collectSilence(bytes);
        }
        pa_stream_drop(stream);
    }
}

void PulseAudioCapture::collect(const unsigned char* bytes, std::size_t count) {
    auto* buffer = reinterpret_cast<unsigned char*>(buffer_.data());
    while (count > 0) {
        std::size_t chunk = std::min(count, kBufferBytes - bufferedBytes_);
        std::memcpy(buffer + bufferedBytes_, bytes, chunk);
        bufferedBytes_ += chunk;
        bytes += chunk;
        count -= chunk;
        if (bufferedBytes_ == kBufferBytes) {
            bufferedBytes_ = 0;
            if (tap_) {
                tap_(buffer_.data(), kCaptureBufferFrames);
            }
        }
    }
}

void PulseAudioCapture::collectSilence(std::size_t count) {
    auto* buffer = reinterpret_cast<unsigned char*>(buffer_.data());
    while (count > 0) {
        std::size_t chunk = std::min(count, kBufferBytes - bufferedBytes_);
        std::memset(buffer + bufferedBytes_, 0, chunk);
        bufferedBytes_ += chunk;
        count -= chunk;
        if (bufferedBytes_ == kBufferBytes) {
            bufferedBytes_ = 0;
            if (tap_) {
                tap_(buffer_.data(), kCaptureBufferFrames);
            }
        }
    }
}

void PulseAudioCapture::stop() {
    if (mainloop_ == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(mainloop_);
    if (stream_ != nullptr) {
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
    tap_ = nullptr;
    bufferedBytes_ = 0;
}

}  // namespace murmel
