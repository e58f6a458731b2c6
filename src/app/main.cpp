// Composition root: builds the Linux platform objects and hands them to the
// controller, then runs the event loop. Murmel has no window of its own here
// and never writes to standard output.
#include <QApplication>
#include <QTimer>
#include <cstdlib>

#include "app/AppDelegate.h"
#include "platform/DesktopBackend.h"
#include "platform/dummy/DummySpeechRecognition.h"
#include "platform/pulse/PulseAudioInput.h"
#include "platform/pulse/PulseSoundPlayer.h"
#include "platform/qt/QtPasteboard.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/xdg/FilePreferencesStore.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char* argv[]) {
    murmel::prepareDesktopBackend();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Murmel");
    QApplication::setQuitOnLastWindowClosed(false);

    murmel::QtRunLoop runLoop;
    murmel::SystemClock clock;
    murmel::FilePreferencesStore preferences(murmel::FilePreferencesStore::defaultPath(
        environment("XDG_CONFIG_HOME"), environment("HOME")));
    murmel::PulseAudioInput audioInput;
    murmel::DummySpeechRecognition speech;
    murmel::DesktopBackend desktop = murmel::makeDesktopBackend();
    murmel::QtPasteboard pasteboard;
    murmel::PulseSoundPlayer sounds;

    murmel::AppDelegate delegate(murmel::Platform{
        runLoop, clock, preferences, audioInput, speech, *desktop.keyboard, pasteboard,
        *desktop.keys, sounds, murmel::LocaleEnvironment::fromProcess()});
    QTimer::singleShot(0, [&delegate] { delegate.applicationDidFinishLaunching(); });
    QApplication::exec();
    return 0;
}
