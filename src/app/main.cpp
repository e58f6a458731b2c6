// Composition root: builds the Linux platform objects and hands them to the
// controller, then runs the event loop. Murmel has no main window and never
// writes to standard output.
#include <QApplication>
#include <QDBusConnection>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "BuildInfo.h"
#include "app/AppDelegate.h"
#include "app/DesktopChoice.h"
#include "log/Log.h"
#include "platform/dbus/DBusCommandLine.h"
#include "platform/dbus/DBusControl.h"
#include "platform/dbus/DBusNotifications.h"
#include "platform/dbus/DBusSystemEvents.h"
#include "platform/dummy/DummyDesktopBackend.h"
#include "platform/portal/PortalDesktopBackends.h"
#include "platform/pulse/PulseAudioInput.h"
#include "platform/pulse/PulseSoundPlayer.h"
#include "platform/qt/DesktopBackend.h"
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
#include "platform/qt/QtTrainingWindow.h"
#include "platform/qt/QtUrlOpener.h"
#include "platform/sphinx/SphinxModelCheck.h"
#include "platform/sphinx/SphinxSpeechRecognition.h"
#include "platform/sphinxtrain/SphinxVoiceTraining.h"
#include "platform/sphinxtrain/VoiceTrainingCommand.h"
#include "platform/wayland/WaylandDesktopBackend.h"
#include "platform/x11/X11DesktopBackend.h"
#include "platform/xdg/FilePreferencesStore.h"
#include "platform/xdg/XdgFolders.h"
#include "platform/xdg/XdgLoginItems.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Every desktop backend linked into this program, one line each.
std::vector<murmel::DesktopBackendEntry> desktopBackends() {
    return {murmel::x11DesktopBackend(), murmel::waylandDesktopBackend(),
            murmel::kdeDesktopBackend(), murmel::gnomeDesktopBackend(),
            murmel::dummyDesktopBackend()};
}

// The backend for this start (MURMEL_BACKEND, else the session's kind), with
// Qt's platform plugin set to match; none (after saying why) when no backend
// can run here.
std::optional<murmel::DesktopBackendEntry> chooseDesktopBackend(murmel::DesktopChoice& choice) {
    auto backends = desktopBackends();
    std::vector<murmel::BackendProbe> probes;
    for (const auto& backend : backends) {
        probes.push_back({backend.name, backend.whyUnavailable});
    }
    choice = murmel::chooseDesktop(
        probes, environment("MURMEL_BACKEND"),
        murmel::sessionKindOf(environment("XDG_SESSION_TYPE"), environment("WAYLAND_DISPLAY")),
        environment("XDG_CURRENT_DESKTOP"));
    for (auto& backend : backends) {
        if (backend.name != choice.name) {
            continue;
        }
        murmel::Log::info(choice.logLine());
        if (!backend.qtPlatform.empty() && environment("QT_QPA_PLATFORM").empty()) {
            ::setenv("QT_QPA_PLATFORM", backend.qtPlatform.c_str(), 1);
        }
        return std::move(backend);
    }
    murmel::Log::error(choice.failure());
    std::fprintf(stderr, "murmel: %s\n", choice.failure().c_str());
    return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
    // A child of ours that only tries a speech model, with no desktop at all.
    if (auto status = murmel::SphinxModelCheck::runIfAsked(argc, argv)) {
        return *status;
    }
    // Adapting the speech model to the user's voice from a folder of recordings.
    if (auto status = murmel::VoiceTrainingCommand::runIfAsked(argc, argv)) {
        return *status;
    }
    // Help, the version, a mistake, or a command for the Murmel that runs.
    if (auto status = murmel::DBusCommandLine::runIfAsked(argc, argv, murmel::build::version)) {
        return *status;
    }
    // The folders our files live in, read from the environment once.
    const auto folders = murmel::XdgFolders::fromEnvironment();
    murmel::Log::setFile(murmel::Log::fileIn(folders.murmelState()));
    murmel::DesktopChoice choice;
    auto backend = chooseDesktopBackend(choice);
    if (!backend) {
        murmel::Log::flush();
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Murmel");
    // Our windows carry the application id (Wayland) the desktop entry names.
    QGuiApplication::setDesktopFileName("org.murmel.Murmel");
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
    // (The resolved folder is absolute, so the stores take it as it is.)
    murmel::FilePreferencesStore preferences(
        murmel::FilePreferencesStore::defaultPath(folders.configHome.string(), {}));
    murmel::PulseAudioInput audioInput(runLoop);
    murmel::SphinxSpeechRecognition speech(folders);
    murmel::DesktopBackend desktop = backend->make(preferences);
    // The backend's own clipboard where it has one, else Qt's.
    std::unique_ptr<murmel::Pasteboard> pasteboard = std::move(desktop.pasteboard);
    if (!pasteboard) {
        pasteboard = std::make_unique<murmel::QtPasteboard>(desktop.clipboard.get());
    }
    // The primary selection likewise, where the desktop has one.
    std::unique_ptr<murmel::Pasteboard> primarySelection = std::move(desktop.primaryPasteboard);
    if (!primarySelection && desktop.primarySelection) {
        primarySelection = std::make_unique<murmel::QtPasteboard>(desktop.primarySelection.get(),
                                                                  /*primarySelection=*/true);
    }
    murmel::PulseSoundPlayer sounds;
    const auto overlaySurface = [&desktop](const std::string& name) {
        return desktop.makeOverlaySurface ? desktop.makeOverlaySurface(name) : nullptr;
    };
    murmel::QtOverlayPanel orbPanel(desktop.overlayHints.get(), overlaySurface("murmel-orb"));
    auto* orbCanvas = new murmel::QtOrbCanvas;  // owned by the panel from here on
    // Frames go straight to the panel's own surface where it has one.
    orbCanvas->setPresenter(orbPanel.surface() != nullptr ? orbPanel.surface()
                                                          : desktop.framePresenter.get());
    orbPanel.setContent(orbCanvas);
    murmel::QtCaptionSurface captionSurface(desktop.overlayHints.get(),
                                            overlaySurface("murmel-caption"));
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
    // MURMEL_TRAINING_SENTENCES shortens the guided training for tests.
    murmel::SphinxVoiceTraining voiceTraining(
        murmel::SphinxModelLocations::in(folders.speechModels(), folders.voices()),
        murmel::SphinxVoiceTraining::shippedSentenceFolders(),
        std::strtoul(environment("MURMEL_TRAINING_SENTENCES").c_str(), nullptr, 10));
    murmel::QtTrainingWindow trainingWindow;

    murmel::AppDelegate delegate(murmel::Platform{runLoop,
                                                  clock,
                                                  preferences,
                                                  audioInput,
                                                  speech,
                                                  *desktop.keyboard,
                                                  *pasteboard,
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
                                                  murmel::build::version,
                                                  primarySelection.get(),
                                                  desktop.typer,
                                                  desktop.doors.get(),
                                                  &voiceTraining,
                                                  &trainingWindow});
    control.onShortcutCommand = [&delegate](murmel::ShortcutCommand command) {
        delegate.shortcut().perform(command);
    };
    delegate.onStateChange = [&control](murmel::DictationState state) {
        control.publishState(state);
    };
    QTimer::singleShot(0, [&delegate, &notifications, &choice] {
        delegate.applicationDidFinishLaunching();
        murmel::Log::info("ready");
        if (choice.reachesX11WindowsOnly) {
            // Said once, at start: otherwise the shortcut seems dead in native
            // Wayland windows and dictated text seems lost there.
            const std::string text =
                "This Wayland session offers Murmel no Wayland backend: the shortcut and pasting "
                "reach X11 (XWayland) windows only.";
            murmel::Log::warning(text);
            notifications.post("murmel-x11-only", "Murmel reaches X11 windows only", text, "");
        }
    });
    QApplication::exec();
    delegate.applicationWillTerminate();
    // The application object goes last: while it goes, Qt hands the clipboard
    // we own to a running clipboard manager.
    return 0;
}
