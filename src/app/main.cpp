// Composition root: builds the Linux platform objects and hands them to the
// controller, then runs the event loop. Murmel has no main window and never
// writes to standard output.
#include <QApplication>
#include <QDBusConnection>
#include <QTimer>
#include <cstdlib>

#include "BuildInfo.h"
#include "app/AppDelegate.h"
#include "platform/DesktopBackend.h"
#include "platform/dbus/DBusCommandLine.h"
#include "platform/dbus/DBusControl.h"
#include "platform/dbus/DBusNotifications.h"
#include "platform/dbus/DBusSystemEvents.h"
#include "platform/pulse/PulseAudioInput.h"
#include "platform/pulse/PulseSoundPlayer.h"
#include "platform/qt/QtAlerts.h"
#include "platform/qt/QtAppDialogs.h"
#include "platform/qt/QtCaptionSurface.h"
#include "platform/qt/QtHttpClient.h"
#include "platform/qt/QtOrbCanvas.h"
#include "platform/qt/QtOverlayPanel.h"
#include "platform/qt/QtPasteboard.h"
#include "platform/qt/QtRecorderWindow.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/qt/QtScreens.h"
#include "platform/qt/QtStatusItem.h"
#include "platform/qt/QtTerminationSignals.h"
#include "platform/qt/QtUrlOpener.h"
#include "platform/sphinx/SphinxModelCheck.h"
#include "platform/sphinx/SphinxSpeechRecognition.h"
#include "platform/xdg/FilePreferencesStore.h"
#include "platform/xdg/XdgLoginItems.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char* argv[]) {
    // A child of ours that only tries a speech model, with no desktop at all.
    if (auto status = murmel::SphinxModelCheck::runIfAsked(argc, argv)) {
        return *status;
    }
    // Help, the version, a mistake, or a command for the Murmel that runs.
    if (auto status = murmel::DBusCommandLine::runIfAsked(argc, argv, murmel::build::version)) {
        return *status;
    }
    murmel::prepareDesktopBackend();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Murmel");
    QApplication::setQuitOnLastWindowClosed(false);
    // One Murmel per session, decided before anything is on screen.
    murmel::DBusControl control(QDBusConnection::sessionBus());
    if (!control.claim()) {
        return 0;
    }
    // A termination signal is a quit like the menu's.
    murmel::QtTerminationSignals terminationSignals;

    murmel::QtRunLoop runLoop;
    murmel::SystemClock clock;
    murmel::FilePreferencesStore preferences(murmel::FilePreferencesStore::defaultPath(
        environment("XDG_CONFIG_HOME"), environment("HOME")));
    murmel::PulseAudioInput audioInput;
    murmel::SphinxSpeechRecognition speech;
    murmel::DesktopBackend desktop = murmel::makeDesktopBackend();
    murmel::QtPasteboard pasteboard(desktop.clipboard.get());
    murmel::PulseSoundPlayer sounds;
    murmel::QtOverlayPanel orbPanel(desktop.overlayHints.get());
    auto* orbCanvas = new murmel::QtOrbCanvas;  // owned by the panel from here on
    orbCanvas->setPresenter(desktop.framePresenter.get());
    orbPanel.setContent(orbCanvas);
    murmel::QtCaptionSurface captionSurface(desktop.overlayHints.get());
    murmel::QtScreens screens;
    murmel::DBusSystemEvents systemEvents;
    murmel::QtRecorderWindow recorderWindow(desktop.recorderKeyMap);
    murmel::QtStatusItem statusItem;
    murmel::XdgLoginItems loginItems(murmel::XdgLoginItems::defaultEntryPath(
                                         environment("XDG_CONFIG_HOME"), environment("HOME")),
                                     murmel::XdgLoginItems::runningProgram());
    murmel::QtAppDialogs dialogs;
    murmel::QtAlerts alerts;
    murmel::QtHttpClient http;
    murmel::DBusNotifications notifications(QDBusConnection::sessionBus());
    murmel::QtUrlOpener urlOpener;

    murmel::AppDelegate delegate(murmel::Platform{runLoop,
                                                  clock,
                                                  preferences,
                                                  audioInput,
                                                  speech,
                                                  *desktop.keyboard,
                                                  pasteboard,
                                                  *desktop.keys,
                                                  sounds,
                                                  orbPanel,
                                                  *orbCanvas,
                                                  captionSurface,
                                                  screens,
                                                  systemEvents,
                                                  recorderWindow,
                                                  statusItem,
                                                  loginItems,
                                                  dialogs,
                                                  alerts,
                                                  http,
                                                  notifications,
                                                  urlOpener,
                                                  murmel::LocaleEnvironment::fromProcess(),
                                                  murmel::build::updateFeed,
                                                  murmel::build::version});
    control.onShortcutCommand = [&delegate](murmel::ShortcutCommand command) {
        delegate.shortcut().perform(command);
    };
    delegate.onStateChange = [&control](murmel::DictationState state) {
        control.publishState(state);
    };
    QTimer::singleShot(0, [&delegate] { delegate.applicationDidFinishLaunching(); });
    QApplication::exec();
    delegate.applicationWillTerminate();
    // The application object goes last: while it goes, Qt hands the clipboard
    // we own to a running clipboard manager.
    return 0;
}
