// Timing of the microphone's audio-thread path (level of one 1024-frame
// buffer, the locked store of the level, the hand-over to the request) and of
// the level read the orb makes on every animation step.
#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "dictation/Microphone.h"
#include "platform/qt/QtRunLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

// An input whose single capture keeps its tap so the benchmark can call it.
class DirectInput final : public murmel::AudioInput {
public:
    class Capture final : public murmel::AudioCapture {
    public:
        explicit Capture(DirectInput& input) : input_(input) {}
        murmel::CaptureStart start(Tap tap, FailureHandler /*onFailure*/) override {
            input_.tap = std::move(tap);
            return {murmel::CaptureStart::Status::started, {}};
        }
        void stop() override { input_.tap = nullptr; }

    private:
        DirectInput& input_;
    };

    std::unique_ptr<murmel::AudioCapture> makeCapture() override {
        return std::make_unique<Capture>(*this);
    }
    void requestAccess(std::function<void(bool)> onAnswer) override { onAnswer(true); }

    murmel::AudioCapture::Tap tap;
};

class CountingRequest final : public murmel::RecognitionRequest {
public:
    void append(const float*, std::size_t frameCount) override { frames += frameCount; }
    void endAudio() override {}
    std::size_t frames = 0;
};

double nanosecondsSince(Clock::time_point start, int repetitions) {
    const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
    return elapsed.count() / repetitions;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);  // the run loop's thread
    DirectInput input;
    murmel::QtRunLoop runLoop;  // nothing is posted: the capture never fails
    murmel::Microphone mic(input, runLoop);
    auto request = std::make_shared<CountingRequest>();
    mic.start(request);

    std::vector<float> buffer(murmel::kCaptureBufferFrames);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = 0.1f * std::sin(0.2f * static_cast<float>(i));
    }

    constexpr int kBuffers = 20000;
    auto start = Clock::now();
    for (int i = 0; i < kBuffers; ++i) {
        input.tap(buffer.data(), buffer.size());
    }
    const double tapNanos = nanosecondsSince(start, kBuffers);

    constexpr int kReads = 1000000;
    float sum = 0;
    start = Clock::now();
    for (int i = 0; i < kReads; ++i) {
        sum += mic.level();
    }
    const double readNanos = nanosecondsSince(start, kReads);

    const double bufferMicros = 1e6 * murmel::kCaptureBufferFrames / murmel::kCaptureSampleRate;
    std::printf("tap per %zu-frame buffer: %.0f ns (%.4f%% of the %.0f us the buffer lasts)\n",
                murmel::kCaptureBufferFrames, tapNanos, 100.0 * tapNanos / (bufferMicros * 1000),
                bufferMicros);
    std::printf("level read: %.1f ns\n", readNanos);
    std::printf("(checksum %.1f, %zu frames)\n", sum, request->frames);
    return 0;
}
