// The PulseAudio capture and sound player against a sound server that takes
// connections and never answers (a hung or stopped server): no call waits for
// it, and a capture that cannot start says so within its time limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dictation/Microphone.h"
#include "platform/pulse/PulseAudioCapture.h"
#include "platform/pulse/PulseAudioInput.h"
#include "platform/pulse/PulseSoundPlayer.h"
#include "platform/qt/QtRunLoop.h"
#include "support/LogCapture.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A unix socket that listens and never accepts: the kernel completes each
// connection, the client sends its greeting, and no answer ever comes. It is
// the sound server (PULSE_SERVER) while the object lives.
class HungServer {
public:
    // Changes the environment last, once the socket listens, so a client that follows the variable
    // finds a socket to connect to. Throws if the folder or the socket cannot be set up.
    HungServer() {
        std::string folder =
            (std::filesystem::temp_directory_path() / "murmel-hung-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder_ = folder;
        const std::string path = (folder_ / "native").string();
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed first, and the copy below leaves out the last byte, so the path always ends in a
        // null.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        // The backlog lets the kernel hold several connections that nobody accepts, enough for a
        // test that starts a capture twice.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0 ||
            ::listen(fd_, 16) < 0) {
            throw std::runtime_error("cannot listen on " + path);
        }
        // Copied into a string before setenv replaces the value, because the pointer from getenv
        // may not stay valid after that.
        if (const char* previous = std::getenv("PULSE_SERVER")) {
            previous_ = previous;
        }
        ::setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
    }
    ~HungServer() {
        if (previous_) {
            ::setenv("PULSE_SERVER", previous_->c_str(), 1);
        } else {
            ::unsetenv("PULSE_SERVER");
        }
        ::close(fd_);
        // Takes the error code variant so that a failed removal does not throw out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Waits until a client has connected (without answering it).
    bool waitForClient(std::chrono::milliseconds timeout) const {
        // A listening socket is readable while a connection waits to be accepted. As nobody
        // accepts it, the socket stays readable, so after the first client a further call returns
        // true at once and proves nothing about a new one. A timeout or an error gives false.
        pollfd waiting{fd_, POLLIN, 0};
        return ::poll(&waiting, 1, static_cast<int>(timeout.count())) == 1;
    }

private:
    std::filesystem::path folder_;
    int fd_ = -1;
    // Empty when the variable was not set before; the destructor then unsets it instead of setting
    // it to an empty text.
    std::optional<std::string> previous_;
};

// The failures a capture reports, from its audio thread.
class Failures {
public:
    // The handler keeps a pointer to this object, so the object must outlive the capture that
    // holds the handler. The tests declare it first for that reason.
    AudioCapture::FailureHandler handler() {
        return [this](const CaptureFailure& failure) {
            std::lock_guard lock(mutex_);
            reported_.push_back(failure);
            changed_.notify_all();
        };
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return reported_.size();
    }
    // The condition is checked before waiting, so a failure reported earlier is returned at once.
    // It stays in the list, and count() still includes it.
    std::optional<CaptureFailure> waitForFirst(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return !reported_.empty(); })) {
            return std::nullopt;
        }
        return reported_.front();
    }

private:
    // Mutable because count() is const and still has to lock against the audio thread.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<CaptureFailure> reported_;
};

// A request that ignores what it is fed.
class NullRequest final : public RecognitionRequest {
public:
    void append(const float*, std::size_t) override {}
    void endAudio() override {}
};

// Keeps fractions of a millisecond, as the calls measured here are expected to take very little
// time. The steady clock is not moved by changes of the system time.
double millisecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

TEST(PulseHungServerTest, CaptureStartReturnsAtOnceAndReportsTheTimeoutLater) {
    HungServer server;
    Failures failures;
    int buffers = 0;
    {
        // Half a second is the time the capture gives the server to answer. The inner block
        // destroys the capture before the last checks, so they also cover what its destructor
        // might still report.
        PulseAudioCapture capture(Seconds(0.5));
        auto asked = SteadyClock::now();
        CaptureStart started =
            capture.start([&](const float*, std::size_t) { ++buffers; }, failures.handler());
        const double startMs = millisecondsSince(asked);
        // Counted right after start() returns, before any wait. A start that waited for the server
        // would already have its timeout here, which tells the two apart without a limit on the
        // measured time.
        const std::size_t failedBeforeReturn = failures.count();

        ASSERT_TRUE(started.ok()) << started.reason;
        EXPECT_EQ(failedBeforeReturn, 0u) << "start waited for the server";
        ASSERT_TRUE(server.waitForClient(5000ms)) << "the capture reached the hung server";
        auto failure = failures.waitForFirst(10000ms);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, CaptureFailure::Kind::failed);
        EXPECT_EQ(failure->reason, "Timeout");

        auto stopping = SteadyClock::now();
        capture.stop();
        const double stopMs = millisecondsSince(stopping);
        ::testing::Test::RecordProperty("start_ms", std::to_string(startMs));
        ::testing::Test::RecordProperty("stop_ms", std::to_string(stopMs));
        // The time since the start includes stop(), so that part is subtracted. With 510 ms in all
        // and 4 ms in stop(), it prints 506. The times are only printed and recorded, not checked.
        std::printf("start %.2f ms, timeout reported after %.0f ms, stop %.2f ms\n", startMs,
                    millisecondsSince(asked) - stopMs, stopMs);
    }
    EXPECT_EQ(buffers, 0);
    EXPECT_EQ(failures.count(), 1u) << "reported once";
}

TEST(PulseHungServerTest, StopWhileTheServerHangsReturns) {
    HungServer server;
    Failures failures;
    // The limit of 30 s is far longer than the test should take, so a stop that waited for the
    // timeout would show as a long delay, and no timeout should be among the failures.
    PulseAudioCapture capture(Seconds(30));
    ASSERT_TRUE(capture.start([](const float*, std::size_t) {}, failures.handler()).ok());
    ASSERT_TRUE(server.waitForClient(5000ms));
    capture.stop();
    // Started again and dropped with the object, still without an answer.
    ASSERT_TRUE(capture.start([](const float*, std::size_t) {}, failures.handler()).ok());
    // Stopping on purpose is not a failure. The capture is destroyed after this line, before the
    // failures and the server, as locals go in reverse order.
    EXPECT_EQ(failures.count(), 0u);
}

TEST(PulseHungServerTest, MicrophoneListensAtOnceAndTellsItsSessionWhenNothingCame) {
    HungServer server;
    QtRunLoop loop;
    PulseAudioInput input(loop, Seconds(0.5));
    Microphone mic(input, loop);
    test::LogCapture log;
    auto request = std::make_shared<NullRequest>();
    std::optional<CaptureFailure> told;

    // Succeeds although the server has not answered: the start is only under way, and a later
    // failure comes through the handler.
    ASSERT_TRUE(mic.start(request, [&](const CaptureFailure& failure) { told = failure; }));
    EXPECT_TRUE(mic.isCapturing());
    QElapsedTimer waited;
    waited.start();
    // Processing events in this thread lets work for the Qt run loop come through; merely sleeping
    // would not. Gives up after 10 s, and the check below then fails.
    while (!told && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->kind, CaptureFailure::Kind::failed);
    EXPECT_THAT(log.messages(), ::testing::ElementsAre("could not start microphone: Timeout"));
    EXPECT_FALSE(mic.isCapturing());
    EXPECT_EQ(mic.level(), 0.0f);
    // Only the test's own pointer is left, so the microphone has let go of the request after the
    // failure.
    EXPECT_EQ(request.use_count(), 1);
}

TEST(PulseHungServerTest, SoundPlayerNeverWaitsForTheServer) {
    HungServer server;
    {
        // The inner block destroys the player while the server still hangs, so its destructor is
        // tested as well. A player that waited would hold up the test here.
        PulseSoundPlayer player;
        ASSERT_TRUE(server.waitForClient(5000ms)) << "the player reached the hung server";
        player.play("Tink");
        player.play("Pop");
        // Without an answer from the server neither sound can have been played; both calls just
        // return.
        EXPECT_EQ(player.playedCount(), 0);
    }  // and going away does not wait either
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    // Created before the tests because the microphone test processes Qt events.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
