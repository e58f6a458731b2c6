#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/LifetimeToken.h"
#include "platform/AudioCapture.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/pulse/PulseSourceWatcher.h"

namespace murmel {

// The PulseAudio sources (also served by pipewire-pulse): captures record
// from the chosen one, or the server's default. Changes of the sources are
// told as the server announces them (see PulseSourceWatcher). Linux has no
// microphone permission: access is always granted. Main thread.
class PulseAudioInput final : public AudioInput {
public:
    // `mainThread`: where `onSourcesChange` runs. `startTimeout`: how long
    // each capture waits for the server to start recording (see
    // PulseAudioCapture), and how long a listing of the sources may take.
    explicit PulseAudioInput(RunLoop& mainThread, Seconds startTimeout = Seconds(3));
    // Waits for a listing still under way (at most its time limit).
    ~PulseAudioInput() override;
    PulseAudioInput(const PulseAudioInput&) = delete;
    PulseAudioInput& operator=(const PulseAudioInput&) = delete;

    std::unique_ptr<AudioCapture> makeCapture() override;
    void requestAccess(std::function<void(bool granted)> onAnswer) override;
    // On a thread of its own, with a connection of its own: the sources that
    // record from a device first, then the monitors of the outputs, each in
    // the server's order. Answered on that thread. A listing asked for while
    // one runs waits for it. Without a connection that tells of changes, one
    // is tried again now.
    void listSources(std::function<void(std::vector<AudioSource> sources)> onList) override;
    void useSource(const std::string& name) override { source_ = name; }

    // The sources as the server has them now, asked on the calling thread
    // (blocks up to `timeout`): for tools and tests.
    static std::vector<AudioSource> sourcesNow(Seconds timeout);

private:
    Seconds startTimeout_;
    std::string source_;
    std::thread listing_;
    LifetimeToken<PulseAudioInput> lifetime_{*this};
    // Last: it ends before the rest goes.
    PulseSourceWatcher watcher_;
};

}  // namespace murmel
