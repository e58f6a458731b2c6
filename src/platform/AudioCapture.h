#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace murmel {

// The format every capture delivers: 32-bit float samples, one channel.
inline constexpr double kCaptureSampleRate = 16000.0;
inline constexpr std::size_t kCaptureBufferFrames = 1024;

// What starting a capture came to at once.
struct CaptureStart {
    enum class Status { started, noDevice, failed };
    Status status = Status::failed;
    std::string reason;  // the platform's description when `failed`

    bool ok() const { return status == Status::started; }
};

// Why a capture ended without being stopped.
struct CaptureFailure {
    enum class Kind {
        noDevice,  // no sound server or no input device to record from
        failed,    // the input would not start, or did not answer in time
        lost,      // a running capture ended: its server or its device went away
    };
    Kind kind = Kind::failed;
    std::string reason;  // the platform's description
};

// One running capture of the default audio input (the "audio engine").
// The tap is called on the platform's audio thread for every captured buffer
// of about kCaptureBufferFrames mono frames, in capture order; it must not
// block or allocate.
class AudioCapture {
public:
    using Tap = std::function<void(const float* samples, std::size_t frameCount)>;
    using FailureHandler = std::function<void(const CaptureFailure& failure)>;

    virtual ~AudioCapture() = default;
    // Begins capture and returns at once, without waiting for a sound server:
    // the input is opened in the background and the tap is called once it
    // records. A start that cannot complete (no device, an error, no answer
    // within the platform's time limit) and a capture that ends by itself
    // later are reported once through `onFailure`, on the audio thread; the
    // tap is not called after that. A result other than `started` means that
    // nothing was begun and neither function is kept.
    virtual CaptureStart start(Tap tap, FailureHandler onFailure) = 0;
    // Stops capture without waiting for a sound server; after it returns
    // neither the tap nor the failure handler is called again.
    virtual void stop() = 0;
};

// An input the sound server offers to record from.
struct AudioSource {
    std::string name;         // the server's name for it; what the settings keep
    std::string description;  // what the user reads, such as "Built-in Microphone"

    bool operator==(const AudioSource&) const = default;
};

// Makes captures and answers the access question of the platform.
class AudioInput {
public:
    virtual ~AudioInput() = default;
    virtual std::unique_ptr<AudioCapture> makeCapture() = 0;
    // Asks for access to the microphone; the answer comes on any thread.
    virtual void requestAccess(std::function<void(bool granted)> onAnswer) = 0;

    // Asks which inputs there are now, without waiting: `onList` is called
    // once, on any thread, with the inputs in the server's order (empty when
    // the server has none or cannot be reached).
    virtual void listSources(std::function<void(std::vector<AudioSource> sources)> onList) {
        onList({});
    }
    // Captures made from now on record from the input named `name`, or from
    // the server's default input when `name` is empty or no longer there.
    virtual void useSource(const std::string& /*name*/) {}

    // Called on the main thread when the inputs may have changed: one came or
    // went, the server's default input changed, or the sound server went away
    // or came back. Changes close together may be told once; a listing asked
    // for afterwards has them. Skipped when empty.
    std::function<void()> onSourcesChange;
};

}  // namespace murmel
