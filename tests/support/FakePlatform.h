/*
 * Bundles one fake for each service and hands them to the controller as a Platform. The controller
 * and the test work on the same objects: the test feeds events in through the members, runs the
 * loop and reads the results from the members. The object must therefore outlive a controller
 * built from it.
 */
#pragma once

#include <string>

#include "app/AppDelegate.h"
#include "platform/fake/FakeAlerts.h"
#include "platform/fake/FakeAppDialogs.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeCaptionSurface.h"
#include "platform/fake/FakeGlobalKeyboard.h"
#include "platform/fake/FakeHttpClient.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakeNotifications.h"
#include "platform/fake/FakeOrbCanvas.h"
#include "platform/fake/FakeOverlayPanel.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeRecorderWindow.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeSoundPlayer.h"
#include "platform/fake/FakeSpeechRecognition.h"
#include "platform/fake/FakeStatusItem.h"
#include "platform/fake/FakeSystemEvents.h"
#include "platform/fake/FakeTrainingWindow.h"
#include "platform/fake/FakeUrlOpener.h"
#include "platform/fake/FakeVoiceTraining.h"
#include "platform/fake/MemoryPreferencesStore.h"
#include "platform/fake/VirtualRunLoop.h"

namespace murmel {

// Every service the controller takes, as fakes a test drives: a virtual-time
// run loop (also the clock), an in-memory store, and keyboard, microphone,
// recogniser, clipboard, sounds and windows. One 1440 × 900 screen with a
// 25-point panel along its top.
struct FakePlatform {
    // The loop goes in twice, as run loop and as clock, so advancing it moves the time and the
    // scheduled work together. The initialisers are matched by position and must keep the order of
    // Platform's fields.
    Platform platform(LocaleEnvironment locale = {"", "", "", "en_US.UTF-8"}) {
        Platform platform{loop,          loop,           store,   audio,        speech,
                          keyboard,      pasteboard,     keys,    sounds,       orbPanel,
                          orbCanvas,     captionSurface, screens, systemEvents, recorderWindow,
                          statusItem,    loginItems,     dialogs, alerts,       http,
                          notifications, urlOpener,      locale,  "",           "0.1.0"};
        platform.voiceTraining = &voiceTraining;
        platform.trainingWindow = &trainingWindow;
        return platform;
    }

    // Declared first and so destroyed last, after the other fakes.
    VirtualRunLoop loop;
    MemoryPreferencesStore store;
    FakeAudioInput audio;
    FakeSpeechRecognition speech;
    FakeGlobalKeyboard keyboard;
    FakePasteboard pasteboard;
    FakeKeySynthesizer keys;
    FakeSoundPlayer sounds;
    FakeOverlayPanel orbPanel;
    FakeOrbCanvas orbCanvas;
    FakeCaptionSurface captionSurface;
    // The first rectangle is the whole screen, the second the part left free. With y growing
    // upwards, a height of 875 from y 0 leaves out the top 25 points.
    FakeScreens screens{{Screen{Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}}}};
    FakeSystemEvents systemEvents;
    FakeRecorderWindow recorderWindow;
    FakeStatusItem statusItem;
    FakeLoginItems loginItems;
    FakeAppDialogs dialogs;
    FakeAlerts alerts;
    FakeHttpClient http;
    FakeNotifications notifications;
    FakeUrlOpener urlOpener;
    FakeVoiceTraining voiceTraining;
    FakeTrainingWindow trainingWindow;
};

}  // namespace murmel
