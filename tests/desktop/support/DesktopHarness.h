#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "support/WaitUntil.h"

// Helpers of the desktop tests: a private home for Murmel, the receiving
// window, keys through XTest, speech into the null sink, and word error.
namespace murmel::desktop {

using test::waitUntil;
// Runs the Qt event loop for `duration`.
void pump(std::chrono::milliseconds duration);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

// Word error rate of `hypothesis` against `reference` (case-insensitive,
// punctuation ignored): edits / reference words.
double wordErrorRate(const std::string& reference, const std::string& hypothesis);

// A temporary folder removed again with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A child process that is killed when the object goes.
class Child {
public:
    Child(const QString& program, const QStringList& arguments,
          const QProcessEnvironment& environment);
    ~Child();
    bool isRunning() const;
    QString output();  // everything it printed so far (stdout and stderr)
    bool waitForOutput(const QString& text, std::chrono::milliseconds timeout);
    void terminate();
    qint64 pid() const { return process_->processId(); }
    // Sends a signal (SIGTERM, …) and returns at once.
    void signal(int number);
    bool waitForExit(std::chrono::milliseconds timeout);
    // After it ended: whether it returned from main (not killed by a signal),
    // and with which status.
    bool exitedNormally() const { return process_->exitStatus() == QProcess::NormalExit; }
    int exitCode() const { return process_->exitCode(); }

private:
    std::unique_ptr<QProcess> process_;
    QString output_;
};

// Key presses through XTest on a connection of its own.
class XTestKeys {
public:
    XTestKeys();
    ~XTestKeys();
    void press(unsigned int keycode);
    void release(unsigned int keycode);
    void tap(unsigned int keycode);

private:
    void* display_ = nullptr;
};

// A key held down on a Wayland virtual keyboard through wtype (whose keys fire
// sway's bindings as a real keyboard's do) until release() or the end of the
// object. Each wtype run has a keyboard of its own whose keys come up when it
// ends; this one waits for the end of its standard input (text it would type,
// none here) between `down` and `up`, e.g. {"-P", "Super_R", "-M", "logo"} and
// {"-p", "Super_R", "-m", "logo"}.
class WtypeHold {
public:
    WtypeHold(const QStringList& down, const QStringList& up);
    ~WtypeHold();
    void release();

private:
    std::unique_ptr<QProcess> wtype_;
};

// X keycodes of a pc105 keyboard (evdev + 8).
namespace keycode {
inline constexpr unsigned int escape = 9;
inline constexpr unsigned int leftCtrl = 37;
inline constexpr unsigned int leftAlt = 64;
inline constexpr unsigned int space = 65;
inline constexpr unsigned int a = 38;
inline constexpr unsigned int f8 = 74;
inline constexpr unsigned int rightSuper = 134;
inline constexpr unsigned int rightAlt = 108;
}  // namespace keycode

// Plays a sound file into the null sink that serves as the microphone and
// waits until it has been played.
void playIntoMicrophone(const std::filesystem::path& file);
// Starts playing and returns at once; the process stops with the object.
std::unique_ptr<Child> startPlayingIntoMicrophone(const std::filesystem::path& file);
// Length of a WAV file in seconds.
double wavSeconds(const std::filesystem::path& file);

// Speech recordings shipped with PocketSphinx's test data.
struct Recording {
    std::filesystem::path file;
    std::string transcript;
};
Recording recording(const std::string& name);  // e.g. "0880"

// What Murmel logs once its launch is done, and when a dictation ends.
inline constexpr const char* kReadyLine = "info: ready";
inline constexpr const char* kCancelledLine = "info: dictation cancelled";
inline constexpr const char* kStartedLine = "info: dictation started";

// Murmel started with a private home, settings and log, plus the focused
// receiving window that the text is pasted into; returns once Murmel is ready.
class MurmelUnderTest {
public:
    // `settingsJson`: the content of settings.json before the start (empty: none);
    // `receiverOptions`: how the receiving window takes a paste (see
    // murmel-test-receiver); `environment`: variables set for Murmel on top of
    // the test's own.
    explicit MurmelUnderTest(const std::string& settingsJson = {},
                             const QStringList& receiverOptions = {},
                             const QProcessEnvironment& environment = {});
    ~MurmelUnderTest();

    const TempDir& home() const { return home_; }
    std::string receivedText() const;
    std::string logText() const;
    bool waitForReceivedText(std::chrono::milliseconds timeout);
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout);
    // Puts text on the clipboard from a separate process (as another
    // application would) and reads it back.
    void setClipboardText(const std::string& text);
    std::string clipboardText();
    Child& murmel() { return *murmel_; }
    Child& receiver() { return *receiver_; }

private:
    TempDir home_;
    std::filesystem::path receivedFile_;
    std::unique_ptr<Child> receiver_;
    std::unique_ptr<Child> murmel_;
    std::unique_ptr<Child> clipboardOwner_;
};

}  // namespace murmel::desktop
