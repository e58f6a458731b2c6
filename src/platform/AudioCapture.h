#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace murmel {

// The format every capture delivers: 32-bit float samples, one channel.
inline constexpr double kCaptureSampleRate = 16000.0;
inline constexpr std::size_t kCaptureBufferFrames = 1024;

// What starting a capture came to.
struct CaptureStart {
    enum class Status { started, noDevice, failed };
    Status status = Status::failed;
    std::string reason;  // the platform's description when `failed`

    bool ok() const { return status == Status::started; }
};

// One running capture of the default audio input (the "audio engine").
// The tap is called on the platform's audio thread for every captured buffer
// of about kCaptureBufferFrames mono frames, in capture order; it must not
// block or allocate.
class AudioCapture {
public:
    using Tap = std::function<void(const float* samples, std::size_t frameCount)>;

    virtual ~AudioCapture() = default;
    // Starts capture; on failure nothing runs and the tap is not kept.
    virtual CaptureStart start(Tap tap) = 0;
    // Stops capture; after it returns the tap is never called again.
    virtual void stop() = 0;
};

// Makes captures and answers the access question of the platform.
class AudioInput {
public:
    virtual ~AudioInput() = default;
    virtual std::unique_ptr<AudioCapture> makeCapture() = 0;
    // Asks for access to the microphone; the answer comes on any thread.
    virtual void requestAccess(std::function<void(bool granted)> onAnswer) = 0;
};

}  // namespace murmel
