#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "platform/AudioCapture.h"
#include "platform/Clock.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;

namespace murmel {

// One capture of the default PulseAudio source: a record stream of 32-bit
// float mono samples at 16 kHz with 1024-frame fragments, served by a
// threaded mainloop of its own. The tap runs on that loop's thread and
// receives buffers of exactly kCaptureBufferFrames frames.
class PulseAudioCapture final : public AudioCapture {
public:
    // `timeout` bounds each wait of `start` for the server.
    explicit PulseAudioCapture(Seconds timeout = Seconds(3));
    ~PulseAudioCapture() override;
    PulseAudioCapture(const PulseAudioCapture&) = delete;
    PulseAudioCapture& operator=(const PulseAudioCapture&) = delete;

    // Connects to the server and waits (bounded) until the stream records.
    // No server or no default source: noDevice. A stream that will not
    // start: failed, with the server's reason.
    CaptureStart start(Tap tap) override;
    // Quick: tears the stream down without waiting for the server.
    void stop() override;

private:
    static void contextStateChanged(pa_context* context, void* self);
    static void streamStateChanged(pa_stream* stream, void* self);
    static void streamReadable(pa_stream* stream, std::size_t bytes, void* self);

    CaptureStart connect();
    // Waits with the loop locked until `done` holds or the timeout passes.
    template <typename Done>
    bool waitUntil(Done done);
    void read(pa_stream* stream);
    void collect(const unsigned char* bytes, std::size_t count);
    void collectSilence(std::size_t count);
    void release();

    Seconds timeout_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* timer_ = nullptr;
    bool timedOut_ = false;
    Tap tap_;
    // Samples gathered until a whole buffer can be handed to the tap.
    std::array<float, kCaptureBufferFrames> buffer_{};
    std::size_t bufferedBytes_ = 0;
};

}  // namespace murmel
