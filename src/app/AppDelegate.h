#pragma once

#include <memory>

#include "dictation/Dictation.h"
#include "dictation/Microphone.h"
#include "dictation/TextInserter.h"
#include "platform/AudioCapture.h"
#include "platform/Clock.h"
#include "platform/GlobalKeyboard.h"
#include "platform/KeySynthesizer.h"
#include "platform/Pasteboard.h"
#include "platform/PreferencesStore.h"
#include "platform/RunLoop.h"
#include "platform/SoundPlayer.h"
#include "platform/SpeechRecognition.h"
#include "settings/LocaleEnvironment.h"
#include "settings/Settings.h"
#include "shortcut/ShortcutMonitor.h"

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
    LocaleEnvironment locale;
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

    Settings& settings() { return settings_; }
    // Created on first use, with the language stored at that moment.
    Dictation& dictation();
    ShortcutMonitor& shortcut() { return shortcut_; }
    bool isOrbVisible() const { return isOrbVisible_; }

private:
    void setUpDictation();
    void setUpShortcut();

    // Shortcut callbacks.
    void shortcutPressed();
    void shortcutReleased(bool held);
    void shortcutUsedAsModifier();

    // Dictation callbacks.
    void listeningChanged(bool listening);

    Platform platform_;
    Settings settings_;
    std::shared_ptr<Microphone> mic_;
    std::shared_ptr<Dictation> dictation_;
    ShortcutMonitor shortcut_;
    TextInserter inserter_;
    bool isOrbVisible_ = true;
    bool pressStoppedDictation_ = false;
    // Callbacks handed to components check this token, so that one arriving
    // after the controller is gone does nothing.
    std::shared_ptr<AppDelegate*> self_;
};

}  // namespace murmel
