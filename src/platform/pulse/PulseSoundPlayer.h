#pragma once

#include <atomic>
#include <list>
#include <string>
#include <vector>

#include "platform/SoundPlayer.h"
#include "platform/pulse/PulseLoopStep.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace murmel {

// Plays Murmel's sounds through PulseAudio: one short playback stream per
// sound on a threaded mainloop of its own, so `play` only hands the sound
// over and returns, whatever state the server is in. Connects to the server on
// that loop's thread, and again after losing it.
class PulseSoundPlayer final : public SoundPlayer {
public:
    PulseSoundPlayer();
    ~PulseSoundPlayer() override;
    PulseSoundPlayer(const PulseSoundPlayer&) = delete;
    PulseSoundPlayer& operator=(const PulseSoundPlayer&) = delete;

    void play(const std::string& name) override;

    // How many sounds have played to their end. Any thread.
    int playedCount() const { return played_.load(); }

private:
    struct Playback {
        PulseSoundPlayer* player;
        const std::vector<float>* samples;
        pa_stream* stream = nullptr;
    };

    static void contextStateChanged(pa_context* context, void* self);
    static void playbackStateChanged(pa_stream* stream, void* playback);
    static void playbackDrained(pa_stream* stream, int success, void* playback);

    // With the loop locked.
    void connect();
    void startPlayback(const std::string& name, const std::vector<float>* samples);
    void finish(Playback* playback);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    PulseLoopStep connectStep_{[this] { connect(); }};
    std::vector<std::pair<std::string, const std::vector<float>*>> waiting_;
    std::list<Playback> playbacks_;
    std::atomic<int> played_{0};
};

}  // namespace murmel
