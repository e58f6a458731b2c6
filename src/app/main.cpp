// Composition root: builds the Linux platform objects and hands them to the
// controller, then runs the event loop. Murmel has no main window and never
// writes to standard output.
#include <QApplication>
#include <QDBusConnection>
#include <QTimer>

#include "BuildInfo.h"
#include "app/AppDelegate.h"
#include "log/Log.h"
#include "platform/DesktopBackend.h"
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
#include "platform/qt/QtUrlOpener.h"
#include "platform/sphinx/SphinxModelCheck.h"
#include "platform/sphinx/SphinxSpeechRecognition.h"
#include "platform/xdg/FilePreferencesStore.h"
#include "platform/xdg/XdgFolders.h"
#include "platform/xdg/XdgLoginItems.h"

int main(int argc, char* argv[]) {
    // A child of ours that only tries a speech model, with no desktop at all.
    if (auto status = murmel::SphinxModelCheck::runIfAsked(argc, argv)) {
        return *status;
    }
    // The folders our files live in, read from the environment once.
    const auto folders = murmel::XdgFolders::fromEnvironment();
    murmel::Log::setFile(murmel::Log::fileIn(folders.murmelState()));
    murmel::prepareDesktopBackend();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Murmel");
    QApplication::setQuitOnLastWindowClosed(false);

    murmel::QtRunLoop runLoop;
    murmel::SystemClock clock;
    // (The resolved folder is absolute, so the stores take it as it is.)
    murmel::FilePreferencesStore preferences(
        murmel::FilePreferencesStore::defaultPath(folders.configHome.string(), {}));
    murmel::PulseAudioInput audioInput;
    murmel::SphinxSpeechRecognition speech(folders);
    murmel::DesktopBackend desktop = murmel::makeDesktopBackend();
    murmel::QtPasteboard pasteboard;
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
    murmel::XdgLoginItems loginItems(
        murmel::XdgLoginItems::defaultEntryPath(folders.configHome.string(), {}),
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
    QTimer::singleShot(0, [&delegate] { delegate.applicationDidFinishLaunching(); });
    QApplication::exec();
    return 0;
}
