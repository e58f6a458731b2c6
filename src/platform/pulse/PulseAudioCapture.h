#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "platform/AudioCapture.h"
#include "platform/Clock.h"

struct pa_threaded_mainloop;
struct pa_mainloop_api;
struct pa_context;
struct pa_server_info;
struct pa_stream;
struct pa_time_event;
struct timeval;

namespace murmel {

// One capture of a PulseAudio source (the chosen one, else the server's
// default; a chosen source that is not there gives way to the default): a
// record stream of 32-bit
// float mono samples at 16 kHz with 1024-frame fragments, served by a
// threaded mainloop of its own. Everything that talks to the server happens
// on that loop's thread, so no call here waits for the server. The tap runs
// on that thread and receives buffers of exactly kCaptureBufferFrames frames.
class PulseAudioCapture final : public AudioCapture {
public:
    // `startTimeout` bounds how long the server may take to start the
    // stream; `stallTimeout` how long a started stream may go without
    // delivering audio (a null sink's monitor hands over its first block about
    // a second late).
    // `source`: the name of the source to record from; empty: the default.
    explicit PulseAudioCapture(Seconds startTimeout = Seconds(3), Seconds stallTimeout = Seconds(5),
                               std::string source = {});
    ~PulseAudioCapture() override;
    PulseAudioCapture(const PulseAudioCapture&) = delete;
    PulseAudioCapture& operator=(const PulseAudioCapture&) = delete;

    // Starts the audio thread, which connects to the server and records from
    // its default source. Reported through `onFailure`: no server or no
    // default source (noDevice); a stream that will not start or no answer in
    // time (failed, with the server's reason); the server, the connection or
    // the source going away, or the audio stalling, while recording (lost).
    CaptureStart start(Tap tap, FailureHandler onFailure) override;
    // Ends the audio thread and drops the connection without waiting for the
    // server.
    void stop() override;

private:
    enum class Phase { connecting, recording, ended };

    static void beginInLoop(pa_mainloop_api* api, void* self);
    static void contextStateChanged(pa_context* context, void* self);
    static void serverInfoArrived(pa_context* context, const pa_server_info* info, void* self);
    static void streamStateChanged(pa_stream* stream, void* self);
    static void streamReadable(pa_stream* stream, std::size_t bytes, void* self);
    static void timerFired(pa_mainloop_api* api, pa_time_event* event, const timeval* time,
                           void* self);

    // The loop's thread.
    void begin();
    void contextChanged();
    void recordFrom(const char* defaultSource);
    void connectStream(const char* device);
    void streamChanged();
    void rearmTimer();
    void fail(CaptureFailure::Kind kind, std::string reason);
    void read(pa_stream* stream);
    void collect(const unsigned char* bytes, std::size_t count);
    void collectSilence(std::size_t count);
    void deliverBuffer();

    Seconds startTimeout_;
    Seconds stallTimeout_;
    std::string source_;
    // The loop's thread: the server's default source, and whether the stream
    // records from it (rather than the chosen one).
    std::string defaultSource_;
    bool onDefault_ = false;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* timer_ = nullptr;
    Phase phase_ = Phase::ended;
    Tap tap_;
    FailureHandler onFailure_;
    // Samples gathered until a whole buffer can be handed to the tap.
    std::array<float, kCaptureBufferFrames> buffer_{};
    std::size_t bufferedBytes_ = 0;
};

}  // namespace murmel
