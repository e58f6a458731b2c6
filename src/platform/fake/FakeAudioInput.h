#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AudioCapture.h"

namespace murmel {

// An audio input for tests. Captures it makes run until stopped; the test
// pushes buffers into the running capture's tap from any thread (standing in
// for the audio thread), can make the next starts fail at once, and can make
// the running capture fail later (a device that never came up, or went away).
class FakeAudioInput final : public AudioInput {
public:
    FakeAudioInput();
    ~FakeAudioInput() override;

    std::unique_ptr<AudioCapture> makeCapture() override;
    void requestAccess(std::function<void(bool granted)> onAnswer) override;
    // Answers at once, on the calling thread, with the test's sources.
    void listSources(std::function<void(std::vector<AudioSource> sources)> onList) override {
        ++listings_;
        onList(sources_);
    }
    void useSource(const std::string& name) override { usedSource_ = name; }

    // Test control.
    // The inputs listings answer with from now on (by default one built-in
    // microphone, "builtin").
    void setSources(std::vector<AudioSource> sources) { sources_ = std::move(sources); }
    // Tells of a change of the inputs as the sound server would, on the
    // calling thread (the test's main thread). `changeSources` sets the inputs
    // first.
    void announceSourcesChange() {
        if (onSourcesChange) {
            onSourcesChange();
        }
    }
    void changeSources(std::vector<AudioSource> sources) {
        setSources(std::move(sources));
        announceSourcesChange();
    }
    int listings() const { return listings_; }
    // The source of the latest useSource.
    const std::string& usedSource() const { return usedSource_; }
    // Every later start gives `status` (with `reason` when failed), until
    // `succeedStarts`.
    void failStarts(CaptureStart::Status status, std::string reason = {});
    void succeedStarts();
    // What the access request answers (granted by default). The answer comes
    // at once, on the calling thread.
    void setAccessGranted(bool granted);
    // Hands one buffer to the running capture's tap, on the calling thread.
    // Returns false when no capture runs. Never runs concurrently with, or
    // after, that capture's stop().
    bool push(const float* samples, std::size_t frameCount);
    bool push(const std::vector<float>& samples) { return push(samples.data(), samples.size()); }
    // Pushes `buffers` buffers of `samples` from a new thread and waits for it.
    int pushFromThread(const std::vector<float>& samples, int buffers);
    // Reports `failure` through the running capture's failure handler, from a
    // new thread (standing in for the audio thread), and waits for it. From
    // then on the capture delivers nothing; it still counts as running until
    // it is stopped. Returns false when no capture runs or it failed already.
    bool failFromThread(CaptureFailure failure);
    bool isCapturing() const;
    int startCount() const;  // starts attempted, failed ones included
    int stopCount() const;   // stops of running captures

    struct State;

private:
    std::shared_ptr<State> state_;
    std::vector<AudioSource> sources_{{"builtin", "Built-in Microphone"}};
    std::string usedSource_;
    int listings_ = 0;
};

}  // namespace murmel
