// The PulseAudio capture and sound player against a real server: the default
// source is the monitor of the null sink "murmel_speaker", so what is played
// into that sink is what the capture hears.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dictation/Microphone.h"
#include "platform/fake/FakeSpeechRecognizer.h"
#include "platform/fake/VirtualRunLoop.h"
#include "platform/pulse/PulseAudioCapture.h"
#include "platform/pulse/PulseAudioInput.h"
#include "platform/pulse/PulseSoundPlayer.h"
#include "support/LogCapture.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Plays a 440 Hz sine of the given RMS into the null sink, from a thread of
// its own; the destructor waits until it has been played.
class Tone {
public:
    // The format options must match what the thread writes below: raw 32-bit floats, one channel,
    // 16000 frames per second. Another rate here would change both the length and the pitch of the
    // tone.
    Tone(float rms, double seconds, std::string sink = "murmel_speaker") {
        player_ = std::thread([rms, seconds, sink] {
            std::string command =
                "pacat --playback --raw --format=float32le --rate=16000 --channels=1 "
                "--device=" +
                sink + " --latency-msec=40";
            FILE* pacat = ::popen(command.c_str(), "w");
            if (pacat == nullptr) {
                return;
            }
            const auto frames = static_cast<std::size_t>(seconds * 16000);
            std::vector<float> samples(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                // The peak of a sine is its RMS times the square root of two, so an RMS of 0.1
                // swings to about 0.141 and stays well below full scale.
                samples[i] =
                    rms * std::sqrt(2.0f) *
                    std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 16000.0f);
            }
            // The samples go into the pipe and the pclose that follows waits for pacat to exit.
            // That is what makes joining this thread wait for the playback.
            std::fwrite(samples.data(), sizeof(float), samples.size(), pacat);
            ::pclose(pacat);
        });
    }
    // A std::thread must be joined before it is destroyed, or the program terminates. Tests use
    // this as their wait: a Tone in a block of its own has ended when the block is left.
    ~Tone() { player_.join(); }

private:
    std::thread player_;
};

// What a capture delivered.
class Recording {
public:
    // The returned function holds a pointer to this Recording, which therefore has to outlive the
    // deliveries. Each buffer adds one entry to three vectors under one lock, so equal indexes
    // belong to the same buffer.
    AudioCapture::Tap tap() {
        return [this](const float* samples, std::size_t frameCount) {
            std::lock_guard lock(mutex_);
            frameCounts_.push_back(frameCount);
            arrivals_.push_back(Clock::now());
            levels_.push_back(Microphone::levelOf(samples, frameCount));
        };
    }
    AudioCapture::FailureHandler onFailure() {
        return [this](const CaptureFailure& failure) {
            std::lock_guard lock(mutex_);
            failures_.push_back(failure);
        };
    }
    std::vector<CaptureFailure> failures() const {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    std::vector<std::size_t> frameCounts() const {
        std::lock_guard lock(mutex_);
        return frameCounts_;
    }
    // Frames per second between the first and the latest buffer.
    double frameRate() const {
        // The first buffer marks the start of the time span, so its own frames do not count: 11
        // buffers span 10 intervals, and the frames of 10 buffers are divided by that time. A
        // single buffer has no span and gives 0.
        std::lock_guard lock(mutex_);
        if (arrivals_.size() < 2) {
            return 0;
        }
        double seconds =
            std::chrono::duration<double>(arrivals_.back() - arrivals_.front()).count();
        return static_cast<double>((arrivals_.size() - 1) * kCaptureBufferFrames) / seconds;
    }
    std::vector<float> levels() const {
        std::lock_guard lock(mutex_);
        return levels_;
    }
    std::size_t buffers() const {
        std::lock_guard lock(mutex_);
        return frameCounts_.size();
    }
    // `buffer` is a count taken from buffers() earlier, so the search covers what arrived after
    // that. With nothing new the result is 0, the same as for silence; a test that needs the
    // difference waits for more buffers first.
    float loudestSince(std::size_t buffer) const {
        std::lock_guard lock(mutex_);
        float loudest = 0;
        for (std::size_t i = buffer; i < levels_.size(); ++i) {
            loudest = std::max(loudest, levels_[i]);
        }
        return loudest;
    }

private:
    // Deliveries come on the audio thread while the test thread reads, so the getters lock too and
    // return copies. mutable lets them do it while const.
    mutable std::mutex mutex_;
    std::vector<std::size_t> frameCounts_;
    std::vector<Clock::time_point> arrivals_;
    std::vector<float> levels_;
    std::vector<CaptureFailure> failures_;
};

// Polls every 10 ms on the calling thread and returns the last answer of `done`. It runs no event
// loop: a condition that depends on main thread tasks has to run them itself, as nextAnnouncement
// does.
template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline) {
            return done();
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The bounds are inclusive, so a tolerance of 0 counts exact matches: countNear(levels, 0, 0)
// finds the buffers whose level is exactly 0.
std::size_t countNear(const std::vector<float>& levels, float level, float tolerance) {
    return std::count_if(levels.begin(), levels.end(),
                         [&](float value) { return std::fabs(value - level) <= tolerance; });
}

TEST(PulseAudioInputTest, CapturesWholeBuffersAtSixteenKilohertzWithTheToneLevel) {
    PulseAudioCapture capture;
    Recording recording;
    auto started = Clock::now();
    CaptureStart result = capture.start(recording.tap(), recording.onFailure());
    auto startTook = Clock::now() - started;
    ASSERT_TRUE(result.ok()) << result.reason;

    // The null sink hands its monitor the first block late; the stream is
    // steady from then on.
    ASSERT_TRUE(waitFor([&] { return recording.buffers() > 0; }, 5000ms));
    auto firstBuffer = Clock::now() - started;
    // Silence before the tone, and after it once the tone has been heard.
    ASSERT_TRUE(waitFor([&] { return recording.buffers() >= 4; }, 5000ms));
    {
        Tone tone(0.1f, 1.5);  // -20 dBFS: level 0.875
    }
    ASSERT_TRUE(waitFor([&] { return recording.loudestSince(4) > 0.5f; }, 5000ms));
    ASSERT_TRUE(waitFor(
        [&] {
            // Both iterators must come from one copy, as each levels() call returns a new vector.
            // Searching backwards, the distance to the last loud buffer is the number of quiet
            // ones after it: {0, 0.87, 0.87, 0, 0, 0} gives 3. Without a loud buffer the distance
            // would be the whole length, so the wait above has to come first.
            const auto levels = recording.levels();
            const auto loud = std::find_if(levels.rbegin(), levels.rend(),
                                           [](float level) { return level > 0.5f; });
            return loud - levels.rbegin() >= 3;  // three silent buffers after the last loud one
        },
        5000ms));
    auto stopping = Clock::now();
    capture.stop();
    auto stopTook = Clock::now() - stopping;

    // The message is built only when the expectation fails, so element 0 is read only when a
    // failure exists.
    EXPECT_TRUE(recording.failures().empty()) << recording.failures()[0].reason;
    auto counts = recording.frameCounts();
    // all_of holds for an empty range, so the check below would prove nothing without this one.
    ASSERT_FALSE(counts.empty());
    EXPECT_TRUE(std::all_of(counts.begin(), counts.end(),
                            [](std::size_t count) { return count == kCaptureBufferFrames; }));
    double framesPerSecond = recording.frameRate();
    EXPECT_NEAR(framesPerSecond, 16000.0, 16000.0 * 0.1);

    auto levels = recording.levels();
    // Fewer than 23 are asked for because a buffer at the edge of the tone mixes it with silence
    // and measures lower.
    EXPECT_GE(countNear(levels, 0.875f, 0.02f), 15u) << "1.5 s of tone is 23 buffers";
    EXPECT_GE(countNear(levels, 0.0f, 0.0f), 3u) << "silence before and after the tone";
    ::testing::Test::RecordProperty(
        "start_ms", std::to_string(std::chrono::duration<double, std::milli>(startTook).count()));
    ::testing::Test::RecordProperty(
        "stop_ms", std::to_string(std::chrono::duration<double, std::milli>(stopTook).count()));
    std::printf(
        "start %.1f ms, first buffer after %.0f ms, stop %.1f ms, %zu buffers, %.0f frames/s\n",
        std::chrono::duration<double, std::milli>(startTook).count(),
        std::chrono::duration<double, std::milli>(firstBuffer).count(),
        std::chrono::duration<double, std::milli>(stopTook).count(), counts.size(),
        framesPerSecond);
}

TEST(PulseAudioInputTest, StopDeliversNothingAfterwardsAndStartWorksAgain) {
    PulseAudioCapture capture;
    Recording recording;
    // Both rounds share one capture and one Recording, whose count keeps growing; hence the
    // comparison with `before` and not with a fixed number.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::size_t before = recording.buffers();
        ASSERT_TRUE(capture.start(recording.tap(), recording.onFailure()).ok());
        ASSERT_TRUE(waitFor([&] { return recording.buffers() >= before + 3; }, 3000ms));
        capture.stop();
        std::size_t stopped = recording.buffers();
        // Another capture of the same source keeps the time: while it records
        // half a second, the stopped one delivers nothing.
        PulseAudioCapture clock;
        Recording ticks;
        ASSERT_TRUE(clock.start(ticks.tap(), ticks.onFailure()).ok());
        // Waiting for buffers instead of sleeping proves that the source was producing audio
        // during that time.
        ASSERT_TRUE(waitFor([&] { return ticks.buffers() >= 8; }, 5000ms));
        clock.stop();
        EXPECT_EQ(recording.buffers(), stopped);
    }
}

TEST(PulseAudioInputTest, NoServerMeansNoDevice) {
    // Copied into a string at once, because the setenv below may invalidate the pointer that
    // getenv returned.
    std::string server = std::getenv("PULSE_SERVER") != nullptr ? std::getenv("PULSE_SERVER") : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/murmel/pulse/native", 1);
    {
        PulseAudioCapture capture;
        Recording recording;
        CaptureStart result = capture.start(recording.tap(), recording.onFailure());
        EXPECT_TRUE(result.ok()) << "the connection is made on the audio thread";
        ASSERT_TRUE(waitFor([&] { return !recording.failures().empty(); }, 5000ms));
        EXPECT_EQ(recording.failures()[0].kind, CaptureFailure::Kind::noDevice);
        EXPECT_EQ(recording.buffers(), 0u);
    }

    // A microphone over it logs the one line and stops.
    {
        VirtualRunLoop loop;
        PulseAudioInput input(loop);
        Microphone mic(input, loop);
        test::LogCapture log;
        int told = 0;
        EXPECT_TRUE(mic.start(std::make_shared<FakeRecognitionRequest>(),
                              [&](const CaptureFailure&) { ++told; }));
        // A pending task shows that the failure has been posted. The next line runs it on this
        // thread, so `told` needs no lock.
        ASSERT_TRUE(waitFor([&] { return loop.pendingCount() > 0; }, 5000ms));
        loop.runPending();
        EXPECT_EQ(told, 1);
        EXPECT_THAT(log.messages(), ::testing::ElementsAre("no audio input device"));
        EXPECT_FALSE(mic.isCapturing());
    }
    ::setenv("PULSE_SERVER", server.c_str(), 1);
}

// The sources a listing of `input` answers with.
std::vector<AudioSource> listed(PulseAudioInput& input) {
    // waitFor does not run the input's main thread loop, so the answer has to arrive without it.
    // The lock covers an answer given on another thread.
    std::mutex mutex;
    std::optional<std::vector<AudioSource>> answer;
    input.listSources([&](std::vector<AudioSource> sources) {
        std::lock_guard lock(mutex);
        answer = std::move(sources);
    });
    waitFor(
        [&] {
            std::lock_guard lock(mutex);
            return answer.has_value();
        },
        5000ms);
    std::lock_guard lock(mutex);
    return answer.value_or(std::vector<AudioSource>{});
}

// Returns the command's standard output with its trailing newline, read in pieces of up to 255
// characters. The result is empty when the command could not be started or printed nothing.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        ::pclose(pipe);
    }
    return output;
}

// The loudest level a capture of `input` hears while a tone plays into `sink`.
float loudestHeard(PulseAudioInput& input, const std::string& sink, Recording& recording) {
    auto capture = input.makeCapture();
    if (!capture->start(recording.tap(), recording.onFailure()).ok() ||
        !waitFor([&] { return recording.buffers() >= 3; }, 5000ms)) {
        // loudestSince() starts from 0, so -1 cannot be confused with a capture that ran and heard
        // silence.
        return -1;
    }
    std::size_t before = recording.buffers();
    { Tone tone(0.1f, 0.8, sink); }
    // The end of the tone can still be on its way through the monitor when pacat has exited. The
    // outcome is not checked: after 3 s the loudest buffer so far is the result.
    waitFor([&] { return recording.buffers() >= before + 12; }, 3000ms);
    capture->stop();
    return recording.loudestSince(before);
}

TEST(PulseAudioInputTest, ListsTheSourcesAndRecordsFromTheChosenOneWhileItIsThere) {
    std::string module =
        run("pactl load-module module-null-sink sink_name=murmel_second rate=16000 channels=1 "
            "sink_properties=device.description=Second");
    ASSERT_FALSE(module.empty()) << "could not add a second sink";
    VirtualRunLoop mainThread;
    PulseAudioInput input(mainThread);
    std::vector<AudioSource> sources = listed(input);
    EXPECT_THAT(sources,
                ::testing::Contains(AudioSource{"murmel_second.monitor", "Monitor of Second"}));
    EXPECT_THAT(sources, ::testing::Contains(
                             ::testing::Field(&AudioSource::name, "murmel_speaker.monitor")));

    // The chosen source hears its own sink, not the default one.
    input.useSource("murmel_second.monitor");
    {
        // The tone measures 0.875 when it is heard, so the limits 0.2 and 0.5 leave room on either
        // side.
        Recording recording;
        EXPECT_LT(loudestHeard(input, "murmel_speaker", recording), 0.2f);
        EXPECT_THAT(recording.failures(), ::testing::IsEmpty());
    }
    {
        Recording recording;
        EXPECT_GT(loudestHeard(input, "murmel_second", recording), 0.5f);
    }

    // Gone: it is no longer listed, and captures record from the default.
    run("pactl unload-module " + module);
    // The choice made by useSource() is still in place here, so the last capture has to fall back
    // by itself.
    EXPECT_THAT(listed(input), ::testing::Not(::testing::Contains(
                                   ::testing::Field(&AudioSource::name, "murmel_second.monitor"))));
    Recording recording;
    EXPECT_GT(loudestHeard(input, "murmel_speaker", recording), 0.5f);
    EXPECT_THAT(recording.failures(), ::testing::IsEmpty());
}

// Sources that come and go, and a new default source, are told on the main
// thread without anybody asking; a listing afterwards has the change.
TEST(PulseAudioInputTest, TellsWhenSourcesComeAndGoAndWhenTheDefaultChanges) {
    VirtualRunLoop mainThread;
    PulseAudioInput input(mainThread);
    int told = 0;
    input.onSourcesChange = [&] { ++told; };
    // Waits for the next announcement, which runs on the main thread.
    const auto nextAnnouncement = [&] {
        // Compared with the count before the wait, as one runPending() may deliver several
        // announcements. The loop is run inside the condition because waitFor itself only sleeps.
        const int before = told;
        return waitFor(
            [&] {
                mainThread.runPending();
                return told > before;
            },
            5000ms);
    };
    // This first announcement has to be taken out of the way, or it could pass for the one about
    // the new sink.
    ASSERT_TRUE(nextAnnouncement()) << "told once connected";
    const auto hasSecond = [&] {
        return ::testing::Value(listed(input), ::testing::Contains(::testing::Field(
                                                   &AudioSource::name, "murmel_watched.monitor")));
    };

    std::string module =
        run("pactl load-module module-null-sink sink_name=murmel_watched rate=16000 channels=1");
    ASSERT_FALSE(module.empty()) << "could not add a sink";
    EXPECT_TRUE(nextAnnouncement()) << "a source came";
    EXPECT_TRUE(hasSecond());

    run("pactl set-default-source murmel_watched.monitor");
    EXPECT_TRUE(nextAnnouncement()) << "the default changed";
    // This also restores the default source that other tests record from. It comes before the
    // unload, so that the sink is no longer the default when it goes.
    run("pactl set-default-source murmel_speaker.monitor");
    EXPECT_TRUE(nextAnnouncement()) << "the default changed back";

    run("pactl unload-module " + module);
    EXPECT_TRUE(nextAnnouncement()) << "a source went";
    EXPECT_FALSE(hasSecond());
}

TEST(PulseAudioInputTest, MicrophoneFeedsTheRequestAndFollowsTheVoiceLevel) {
    VirtualRunLoop loop;
    PulseAudioInput input(loop);
    Microphone mic(input, loop);
    auto request = std::make_shared<FakeRecognitionRequest>();
    ASSERT_TRUE(mic.start(request));
    ASSERT_TRUE(waitFor([&] { return request->buffersAppended() > 0; }, 5000ms));

    std::vector<float> levels;
    {
        Tone tone(0.01f, 1.0);  // -40 dBFS: level 0.375
        auto until = Clock::now() + 900ms;
        while (Clock::now() < until) {
            levels.push_back(mic.level());
            std::this_thread::sleep_for(20ms);
        }
    }
    mic.stop();

    EXPECT_EQ(mic.level(), 0.0f);
    // The expected levels, 0.875 at -20 dBFS and 0.375 at -40, differ by 0.5 for 20 dB. Sampling
    // 900 ms in steps of 20 ms gives about 45 values; a third, about 15, is enough because the
    // first ones are taken before the tone is heard.
    EXPECT_GE(countNear(levels, 0.375f, 0.02f), levels.size() / 3);
    EXPECT_GE(request->framesAppended(), 12u * kCaptureBufferFrames);
    EXPECT_EQ(request->framesAppended() % kCaptureBufferFrames, 0u);
}

TEST(PulseAudioInputTest, SoundPlayerPlaysTinkAndPopAndNothingForUnknownNames) {
    PulseAudioCapture capture;
    Recording recording;
    ASSERT_TRUE(capture.start(recording.tap(), recording.onFailure()).ok());
    // At least one buffer must exist from here on: `buffers() - 1` further down would otherwise
    // wrap around to a huge index.
    ASSERT_TRUE(waitFor([&] { return recording.buffers() > 0; }, 5000ms));

    PulseSoundPlayer player;
    int played = 0;
    for (std::string name : {"Tink", "Pop"}) {
        SCOPED_TRACE(name);
        std::size_t from = recording.buffers();
        auto asked = Clock::now();
        player.play(name);  // the first one before the player has connected
        std::printf("play(%s) returned after %.2f ms\n", name.c_str(),
                    std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        ASSERT_TRUE(waitFor([&] { return player.playedCount() == played + 1; }, 5000ms));
        ++played;
        EXPECT_TRUE(waitFor([&] { return recording.loudestSince(from) > 0.25f; }, 3000ms))
            << "the sound reached the sink";
    }

    // Once what was played has passed the monitor, half a second of capture
    // after unknown names stays silent.
    ASSERT_TRUE(
        waitFor([&] { return recording.loudestSince(recording.buffers() - 1) == 0.0f; }, 5000ms));
    std::size_t from = recording.buffers();
    player.play("Basso");
    player.play("");
    // Eight new buffers give the silence check something to look at, as loudestSince() returns 0
    // without any too.
    ASSERT_TRUE(waitFor([&] { return recording.buffers() >= from + 8; }, 5000ms));
    EXPECT_EQ(player.playedCount(), played);
    EXPECT_EQ(recording.loudestSince(from), 0.0f);
    capture.stop();
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
