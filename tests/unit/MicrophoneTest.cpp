/*
 * Exercises Microphone against a fake audio input, a fake recognition request and a run loop that
 * runs only when told to. Test buffers are pushed into the input, either directly or from a second
 * thread, and the checks look at what reached the request and what level the microphone reports.
 * Capture failures arrive in two steps: the level and the sink react at once, while logging,
 * release and the callback wait for runPending. To count allocations, the global new and delete
 * operators are replaced for the whole test program.
 */
#include "dictation/Microphone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeSpeechRecognizer.h"
#include "platform/fake/VirtualRunLoop.h"
#include "support/LogCapture.h"

// Counts heap allocations made on a thread that asked for it, to prove that
// the audio thread's path allocates nothing.
namespace {
thread_local bool countAllocations = false;
// Being per thread, the count starts at zero in each new thread and isn't disturbed by the test
// framework or by other threads.
thread_local int allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (countAllocations) {
        ++allocations;
    }
    // malloc(0) may return null, which would look like running out of memory here, so an empty
    // request asks for one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
// Forwarding to the single-object form means an array allocation is counted too, and just once.
void* operator new[](std::size_t size) {
    return operator new(size);
}
// Memory now comes from malloc, so the delete forms must be replaced along with new; a library
// delete might not match it.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace murmel {
namespace {

using murmel::test::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<float> constant(float value, std::size_t frames = kCaptureBufferFrames) {
    return std::vector<float>(frames, value);
}

// Sign flips every 8 samples, yet each sample has the same magnitude, so the RMS is exactly the
// amplitude as long as whole samples are taken, whatever the length.
std::vector<float> square(float amplitude, std::size_t frames = kCaptureBufferFrames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = (i / 8) % 2 == 0 ? amplitude : -amplitude;
    }
    return samples;
}

// Over whole periods a sine's RMS is its amplitude divided by the square root of 2, so callers
// multiply by that root to get a wanted RMS.
std::vector<float> sine(float amplitude, std::size_t frames = kCaptureBufferFrames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // 500 Hz at 16 kHz: exactly 32 periods per buffer.
        samples[i] = amplitude * std::sin(2.0f * 3.14159265f * 500.0f * i / 16000.0f);
    }
    return samples;
}

// Amplitude ratios use 20 per decade: -20 dB gives 0.1 and -40 dB gives 0.01.
float decibelsToRms(float decibels) {
    return std::pow(10.0f, decibels / 20.0f);
}

TEST(MicrophoneLevelTest, MapsLoudnessLinearlyInDecibels) {
    struct Case {
        std::string name;
        std::vector<float> samples;
        float level;
    };
    // Expected levels follow (dB + 55) / 40, clamped to 0 and 1. An RMS of 0.01 is -40 dBFS,
    // giving 15 / 40 = 0.375; -54 dBFS gives 1 / 40 = 0.025. The square with amplitude 4 lies
    // about 12 dB above full scale and must still give 1. The negative constant shows that sign
    // and a steady offset make no difference to the loudness.
    const std::vector<Case> cases = {
        {"silence", constant(0.0f), 0.0f},
        {"full-scale square", square(1.0f), 1.0f},
        {"RMS 0.01 (-40 dBFS)", square(0.01f), 0.375f},
        {"constant 0.01", constant(-0.01f), 0.375f},
        {"-55 dBFS", square(decibelsToRms(-55)), 0.0f},
        {"-35 dBFS", square(decibelsToRms(-35)), 0.5f},
        {"-15 dBFS", square(decibelsToRms(-15)), 1.0f},
        {"-20 dBFS sine", sine(0.1f * std::sqrt(2.0f)), 0.875f},
        {"below the floor", constant(1e-9f), 0.0f},
        {"louder than -55 but near it", square(decibelsToRms(-54)), 0.025f},
        {"over full scale", square(4.0f), 1.0f},
        {"one sample", constant(0.01f, 1), 0.375f},
    };
    for (const auto& c : cases) {
        // The tolerance absorbs float rounding in the samples and the logarithm.
        EXPECT_NEAR(Microphone::levelOf(c.samples.data(), c.samples.size()), c.level, 1e-4f)
            << c.name;
    }
    // A null pointer or zero frames must give silence, whatever the other argument says.
    EXPECT_EQ(Microphone::levelOf(nullptr, 1024), 0.0f);
    EXPECT_EQ(Microphone::levelOf(square(1.0f).data(), 0), 0.0f);
    EXPECT_EQ(Microphone::levelForRms(0.0f), 0.0f);
    // NaN compares false with every bound, so an ordinary clamp would let it through; it has to
    // come out as 0.
    EXPECT_EQ(Microphone::levelForRms(NAN), 0.0f);
}

// Order matters: mic holds on to input and loop, so it is declared after them and destroyed before
// them. log comes first and so covers the microphone's whole life.
class MicrophoneTest : public ::testing::Test {
protected:
    LogCapture log;
    VirtualRunLoop loop;
    FakeAudioInput input;
    Microphone mic{input, loop};
    std::shared_ptr<FakeRecognitionRequest> request = std::make_shared<FakeRecognitionRequest>();
};

TEST_F(MicrophoneTest, FeedsTheRequestAndMeasuresTheLatestBuffer) {
    ASSERT_TRUE(mic.start(request));
    EXPECT_TRUE(mic.isCapturing());
    // Before the first buffer the level is that of silence.
    EXPECT_EQ(mic.level(), 0.0f);

    EXPECT_EQ(input.pushFromThread(square(1.0f), 2), 2);
    EXPECT_EQ(mic.level(), 1.0f);
    EXPECT_EQ(input.pushFromThread(constant(0.0f), 1), 1);
    EXPECT_EQ(mic.level(), 0.0f) << "no smoothing: the latest buffer alone";

    EXPECT_EQ(request->buffersAppended(), 3);
    EXPECT_EQ(request->framesAppended(), 3 * kCaptureBufferFrames);
    EXPECT_THAT(log.messages(), IsEmpty());
}

TEST_F(MicrophoneTest, TheAudioThreadAllocatesNothing) {
    ASSERT_TRUE(mic.start(request));
    auto loud = square(0.5f);
    // Starts at -1 so that a count that was never stored can't pass for zero.
    int counted = -1;
    std::thread audio([&] {
        // Counting begins after start and after the buffer is built, so only the pushes are
        // measured.
        countAllocations = true;
        for (int i = 0; i < 100; ++i) {
            input.push(loud.data(), loud.size());
        }
        countAllocations = false;
        // The counter belongs to this thread and ends with it, so its value is copied out first;
        // join makes the copy visible to the test.
        counted = allocations;
    });
    audio.join();
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(request->buffersAppended(), 100);
}

TEST_F(MicrophoneTest, StartWhileCapturingOnlyChangesTheSink) {
    auto next = std::make_shared<FakeRecognitionRequest>();
    ASSERT_TRUE(mic.start(request));
    input.push(square(1.0f));
    // A second start swaps the request under the running capture: the first buffer stays with the
    // old request, the second goes to the new one, and the input sees a single start.
    ASSERT_TRUE(mic.start(next));
    input.push(square(1.0f));

    EXPECT_EQ(input.startCount(), 1);
    EXPECT_EQ(request->buffersAppended(), 1);
    EXPECT_EQ(next->buffersAppended(), 1);
    EXPECT_EQ(mic.level(), 1.0f);
}

TEST_F(MicrophoneTest, StopResetsLevelAndSinkAndNothingArrivesAfterwards) {
    ASSERT_TRUE(mic.start(request));
    input.push(square(1.0f));
    mic.stop();

    EXPECT_FALSE(mic.isCapturing());
    EXPECT_FALSE(input.isCapturing());
    EXPECT_EQ(mic.level(), 0.0f);
    EXPECT_FALSE(input.push(square(1.0f)));
    EXPECT_EQ(request->buffersAppended(), 1);

    mic.stop();  // when stopped: only resets
    EXPECT_EQ(input.stopCount(), 1);
    // The only remaining owner is the fixture, so a leftover reference inside the microphone would
    // show up as 2.
    EXPECT_EQ(request.use_count(), 1) << "the microphone keeps no request when stopped";
}

TEST_F(MicrophoneTest, FailedStartsLogAndAreRetriedFromTheBeginning) {
    struct Case {
        CaptureStart::Status status;
        std::string reason;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {CaptureStart::Status::noDevice, "", "no audio input device"},
        {CaptureStart::Status::failed, "Access denied",
         "could not start microphone: Access denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        // A fresh capture for each case keeps messages from the previous one out of the exact
        // comparison below.
        LogCapture attempt;
        input.failStarts(c.status, c.reason);
        int before = input.startCount();

        EXPECT_FALSE(mic.start(request));
        EXPECT_FALSE(mic.isCapturing());
        EXPECT_EQ(mic.level(), 0.0f);
        EXPECT_EQ(request.use_count(), 1) << "the sink is cleared";
        EXPECT_FALSE(input.push(square(1.0f)));
        EXPECT_FALSE(mic.start(request));
        EXPECT_EQ(input.startCount(), before + 2) << "each start tries again";
        // Two failed starts give two equal messages, so repeated failures are not collapsed into
        // one.
        EXPECT_THAT(attempt.messages(), ElementsAre(c.logged, c.logged));
    }
    input.succeedStarts();
    EXPECT_TRUE(mic.start(request));
    EXPECT_TRUE(input.push(square(1.0f)));
    // One buffer in total also proves that the pushes during the failed starts never reached the
    // request.
    EXPECT_EQ(request->buffersAppended(), 1);
}

// Swaps sinks and reads the level from this thread while another pushes 2000 buffers, so start,
// level and the audio path overlap.
TEST_F(MicrophoneTest, LevelIsSafeToReadWhileTheAudioThreadRuns) {
    ASSERT_TRUE(mic.start(request));
    auto loud = square(1.0f);
    std::atomic<bool> done = false;
    std::thread audio([&] {
        for (int i = 0; i < 2000; ++i) {
            input.push(loud.data(), loud.size());
        }
        done = true;
    });
    auto next = std::make_shared<FakeRecognitionRequest>();
    while (!done) {
        float level = mic.level();
        // All buffers are full scale, so the level can only be 0 before the first one or 1 after
        // it; anything else would be a torn or half-computed value.
        EXPECT_TRUE(level == 0.0f || level == 1.0f) << level;
        mic.start(next);
        mic.start(request);
    }
    audio.join();
    // Which request gets a buffer depends on timing, but the sum must be exact: a swap may neither
    // drop a buffer nor deliver it twice.
    EXPECT_EQ(request->buffersAppended() + next->buffersAppended(), 2000);
}

TEST_F(MicrophoneTest, GoingAwayWhileCapturingStopsTheCapture) {
    // The tap shares its locked record; a microphone that goes away while
    // capturing stops its capture first.
    {
        Microphone shortLived(input, loop);
        ASSERT_TRUE(shortLived.start(request));
    }
    EXPECT_FALSE(input.isCapturing());
    EXPECT_FALSE(input.push(square(1.0f)));
    EXPECT_EQ(request.use_count(), 1);
}

TEST_F(MicrophoneTest, ACaptureThatFailsOrGoesAwayStopsLogsAndTellsTheLatestStart) {
    struct Case {
        CaptureFailure failure;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {{CaptureFailure::Kind::noDevice, "No such entity"}, "no audio input device"},
        {{CaptureFailure::Kind::failed, "Timeout"}, "could not start microphone: Timeout"},
        {{CaptureFailure::Kind::lost, "Connection terminated"},
         "microphone lost: Connection terminated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        LogCapture attempt;
        std::vector<std::string> told;
        int stops = input.stopCount();
        // The second start replaces this callback as well as the sink, so "first" must not appear
        // in told.
        ASSERT_TRUE(mic.start(request, [&](const CaptureFailure&) { told.push_back("first"); }));
        ASSERT_TRUE(mic.start(
            request, [&](const CaptureFailure& failure) { told.push_back(failure.reason); }));
        // A loud buffer first makes the level 1, so the later drop to 0 can only come from the
        // failure.
        input.pushFromThread(square(1.0f), 1);
        ASSERT_EQ(mic.level(), 1.0f);

        // Reports from another thread; the microphone's own handling stays queued until
        // runPending.
        ASSERT_TRUE(input.failFromThread(c.failure));
        // Before the main thread has heard of it: the last loud buffer no
        // longer counts, and nothing more arrives.
        EXPECT_EQ(mic.level(), 0.0f);
        EXPECT_FALSE(input.push(square(1.0f)));
        EXPECT_THAT(told, IsEmpty()) << "the failure is handled on the main thread";

        loop.runPending();
        // The callback gets the reason even for noDevice, where the log message leaves it out.
        EXPECT_THAT(told, ElementsAre(c.failure.reason));
        EXPECT_THAT(attempt.messages(), ElementsAre(c.logged));
        EXPECT_FALSE(mic.isCapturing());
        EXPECT_FALSE(input.isCapturing());
        EXPECT_EQ(input.stopCount(), stops + 1) << "the failed capture is released";
        EXPECT_EQ(request.use_count(), 1) << "the sink is cleared";
        EXPECT_EQ(mic.level(), 0.0f);
    }
    // Once an input is there again, the next start makes a new capture.
    int starts = input.startCount();
    ASSERT_TRUE(mic.start(request));
    EXPECT_EQ(input.startCount(), starts + 1);
    EXPECT_TRUE(input.push(square(1.0f)));
    EXPECT_EQ(mic.level(), 1.0f);
}

// Queued reports must be tied to the capture they came from. Otherwise the late report of the
// first capture would stop the second one and call its callback.
TEST_F(MicrophoneTest, AFailureReportedForACaptureStoppedSinceIsIgnored) {
    int told = 0;
    ASSERT_TRUE(mic.start(request, [&](const CaptureFailure&) { ++told; }));
    ASSERT_TRUE(input.failFromThread({CaptureFailure::Kind::lost, "Connection terminated"}));
    // The session ends and the next one starts before the report is handled.
    mic.stop();
    auto next = std::make_shared<FakeRecognitionRequest>();
    ASSERT_TRUE(mic.start(next, [&](const CaptureFailure&) { ++told; }));
    loop.runPending();

    EXPECT_EQ(told, 0);
    EXPECT_THAT(log.messages(), IsEmpty());
    EXPECT_TRUE(mic.isCapturing());
    EXPECT_TRUE(input.push(square(1.0f)));
    EXPECT_EQ(next->buffersAppended(), 1);

    // A microphone that is gone by the time the report runs does nothing.
    {
        Microphone shortLived(input, loop);
        ASSERT_TRUE(shortLived.start(request, [&](const CaptureFailure&) { ++told; }));
        ASSERT_TRUE(input.failFromThread({CaptureFailure::Kind::lost, "gone"}));
    }
    // The report is still queued when shortLived is destroyed, so running it must not touch the
    // dead object or call its callback.
    loop.runPending();
    EXPECT_EQ(told, 0);
    EXPECT_THAT(log.messages(), IsEmpty());
}

// Each round uses its own input and log, so the granted case can't affect the refused one.
TEST(MicrophonePermissionTest, LogsOnlyARefusal) {
    for (bool granted : {true, false}) {
        FakeAudioInput input;
        input.setAccessGranted(granted);
        LogCapture log;
        Microphone::requestPermission(input);
        if (granted) {
            EXPECT_THAT(log.messages(), IsEmpty());
        } else {
            EXPECT_THAT(log.messages(), ElementsAre("microphone permission denied"));
        }
    }
}

}  // namespace
}  // namespace murmel
