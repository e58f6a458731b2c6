#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/LifetimeToken.h"
#include "dictation/Dictation.h"
#include "dictation/DictationState.h"
#include "dictation/Microphone.h"
#include "dictation/TextInserter.h"
#include "menubar/MenuBarController.h"
#include "menubar/Problem.h"
#include "orb/CaptionPanel.h"
#include "orb/OrbView.h"
#include "platform/Alerts.h"
#include "platform/AppDialogs.h"
#include "platform/AudioCapture.h"
#include "platform/CaptionSurface.h"
#include "platform/Clock.h"
#include "platform/GlobalKeyboard.h"
#include "platform/HttpClient.h"
#include "platform/KeySynthesizer.h"
#include "platform/LoginItems.h"
#include "platform/Notifications.h"
#include "platform/OrbCanvas.h"
#include "platform/OverlayPanel.h"
#include "platform/Pasteboard.h"
#include "platform/PreferencesStore.h"
#include "platform/RecorderWindow.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/SoundPlayer.h"
#include "platform/SpeechRecognition.h"
#include "platform/StatusItem.h"
#include "platform/SystemEvents.h"
#include "platform/TextTyper.h"
#include "platform/TrainingWindow.h"
#include "platform/UrlOpener.h"
#include "platform/VoiceTraining.h"
#include "portal/DesktopDoors.h"
#include "settings/LocaleEnvironment.h"
#include "settings/Settings.h"
#include "shortcut/ShortcutMonitor.h"
#include "shortcut/ShortcutRecorder.h"
#include "updates/UpdateChecker.h"
#include "voice/VoiceTrainingSession.h"

namespace murmel {

// The platform services the controller works with, built by the composition
// root (main.cpp) or by a test from fakes. Non-owning: they outlive the
// controller.
struct Platform {
    RunLoop& runLoop;
    Clock& clock;
    PreferencesStore& preferences;
    AudioInput& audioInput;
    SpeechRecognition& speech;
    GlobalKeyboard& keyboard;
    Pasteboard& pasteboard;
    KeySynthesizer& keys;
    SoundPlayer& sounds;
    // The orb's floating window and the canvas inside it that the orb draws on.
    OverlayPanel& orbPanel;
    OrbCanvas& orbCanvas;
    CaptionSurface& captionSurface;
    Screens& screens;
    SystemEvents& systemEvents;
    RecorderWindow& recorderWindow;
    StatusItem& statusItem;
    LoginItems& loginItems;
    AppDialogs& dialogs;
    Alerts& alerts;
    HttpClient& http;
    Notifications& notifications;
    UrlOpener& urlOpener;
    LocaleEnvironment locale;
    // Where the update feed lives (scheme and host; empty: none) and the
    // version running now.
    std::string updateFeed;
    std::string version;
    // The primary selection, which terminals paste; none where the desktop has
    // none.
    Pasteboard* primarySelection = nullptr;
    // Where the desktop offers Murmel no clipboard: types the text instead
    // (none: texts are pasted).
    TextTyper* typer = nullptr;
    // What the desktop keeps closed to Murmel (none: a desktop without doors,
    // where Escape cancels).
    DesktopDoors* doors = nullptr;
    // Training the recogniser to the user's voice, and its window (either
    // none: not offered).
    VoiceTraining* voiceTraining = nullptr;
    TrainingWindow* trainingWindow = nullptr;
};

// The application controller: owns every long-lived component and wires their
// callbacks together in one launch routine. Components never know each other;
// each reaction of one to another is a callback installed here. Main thread.
class AppDelegate {
public:
    explicit AppDelegate(Platform platform);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch routine; run once, on the main thread, when the event loop runs.
    void applicationDidFinishLaunching();
    // The application is ending (quit from the menu or a termination signal),
    // after the event loop stopped: the clipboard the user had comes back now.
    void applicationWillTerminate();

    // What the dictation is doing now; `onStateChange` is told every change,
    // once the event that caused it has run its course (a cancel goes from
    // listening straight to idle).
    DictationState dictationState() const;
    std::function<void(DictationState state)> onStateChange;

    Settings& settings() { return settings_; }
    // Created on first use, with the language stored at that moment.
    Dictation& dictation();
    ShortcutMonitor& shortcut() { return shortcut_; }
    OrbView& orb() { return orb_; }
    CaptionPanel& caption() { return caption_; }
    ShortcutRecorder& recorder() { return recorder_; }
    // Created on first use; the first use puts the status item on screen.
    MenuBarController& menuBar();
    // Created on first use.
    const std::shared_ptr<UpdateChecker>& updates();
    bool isOrbVisible() const { return platform_.orbPanel.isVisible(); }
    // The guided training to the user's voice; none when the platform offers
    // none.
    VoiceTrainingSession* voiceTraining() { return voiceTraining_.get(); }

    // What keeps dictation from working now, the most pressing first; none
    // when it works.
    std::optional<Problem> problem() const;
    // How long a message beside the orb stays up, and the first start's hint.
    static constexpr Seconds kOrbMessageDuration{6};
    static constexpr Seconds kWelcomeDuration{12};

    // Puts the orb window in the chosen corner of the menu-bar screen.
    void placeOrb();
    void showOrb();
    // Hiding the orb discards a dictation in progress and rests the shortcut.
    void hideOrb();

private:
    void setUpOrb();
    void setUpDictation();
    void setUpShortcut();
    void observeSystem();
    void setUpMenuBar();
    void recordShortcut();
    // The menu's voice entries and the training's report.
    void setUpVoiceTraining();
    void useStandardVoice();
    // The model of `language` changed on disk: the recogniser follows once
    // no dictation runs.
    void voiceChanged(const std::string& language);
    void reloadVoiceWhenIdle();

    // Shortcut callbacks.
    void shortcutPressed();
    void shortcutReleased(bool held);
    void shortcutUsedAsModifier();

    // Dictation callbacks.
    void listeningChanged(bool listening);
    void partialTranscript(const std::string& text);
    void microphoneFailed(const CaptureFailure& failure);
    // Text insertion callback.
    void insertionEnded(const std::string& text, PasteResult result);
    // Puts the held dictation on the clipboard for the user.
    void copyLastDictation();
    void stateMayHaveChanged();
    void sessionEnded();

    // Arms the stored shortcut and tells the user when it cannot fire.
    void armShortcut();
    // The speech model of `identifier` loaded, or could not be used.
    void languageLoaded(const std::string& identifier, bool usable);
    // A condition that keeps dictation from working: told once by a
    // notification, shown by the icon and the menu's header line until it
    // is cleared. Without `tell` it is only shown; the notification comes
    // with the first report that tells.
    void report(Problem problem, bool tell = true);
    void clearProblem(Problem::Kind kind);
    void showProblems();
    // Asks which microphones there are; asked while a listing is under way,
    // once more after it.
    void lookForSources();
    void sourcesArrived(std::vector<AudioSource> sources);
    // Records from the chosen microphone while it is there, else from the
    // default one, and says so once when the chosen one has gone.
    void useChosenSource();
    // Shows `message` in the caption bubble for a while: the user just
    // pressed the shortcut and looks at the orb.
    void tellAtOrb(const std::string& message, Seconds duration = kOrbMessageDuration);
    // On the very first start: which key to press, and that holding it is
    // push-to-talk.
    void welcome();

    Platform platform_;
    Settings settings_;
    std::shared_ptr<Microphone> mic_;
    std::shared_ptr<Dictation> dictation_;
    ShortcutMonitor shortcut_;
    ShortcutRecorder recorder_;
    std::unique_ptr<MenuBarController> menuBar_;
    OrbView orb_;
    CaptionPanel caption_;
    std::shared_ptr<UpdateChecker> updates_;
    TextInserter inserter_;
    bool pressStoppedDictation_ = false;
    // The last dictation that did not reach its application, for "Copy Last
    // Dictation". Kept in memory only.
    std::string lastDictation_;
    std::vector<Problem> problems_;
    // Problems shown but not told by a notification yet.
    std::set<Problem::Kind> untold_;
    // The latest language whose model loaded; the one to return to when a
    // newly chosen one cannot be used.
    std::string workingLanguage_;
    // Languages whose model failed this run: no fallback goes there.
    std::set<std::string> failedLanguages_;
    TaskHandle orbMessageEnd_;
    // The microphones found by the latest listing, and what is known of them.
    std::vector<AudioSource> sources_;
    bool listingSources_ = false;
    // The inputs changed while a listing was under way, which may not have
    // the change.
    bool listAgain_ = false;
    // The latest listing found no input at all: the "no microphone" problem
    // is shown until a listing finds one.
    bool noSourcesFound_ = false;
    // The user was told that the microphone went away during a dictation,
    // and no listing has found an input since.
    bool lossTold_ = false;
    // The chosen microphone the user was told is missing.
    std::string missingSourceTold_;
    std::map<std::string, std::string> goneDescriptions_;
    DictationState reportedState_ = DictationState::idle;
    std::unique_ptr<VoiceTrainingSession> voiceTraining_;
    // The recogniser waits for the end of a dictation to load a changed voice.
    bool voiceReloadPending_ = false;
    bool stateCheckPending_ = false;
    // Callbacks handed to components check this token, so that one arriving
    // after the controller is gone does nothing.
    LifetimeToken<AppDelegate> lifetime_{*this};
};

}  // namespace murmel
