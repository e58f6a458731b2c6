#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/LifetimeToken.h"
#include "menubar/MenuModel.h"
#include "menubar/Problem.h"
#include "platform/Alerts.h"
#include "platform/AppDialogs.h"
#include "platform/AudioCapture.h"
#include "platform/LoginItems.h"
#include "platform/SpeechRecognition.h"
#include "platform/StatusItem.h"
#include "settings/Color.h"
#include "settings/Settings.h"

namespace murmel {

class UpdateChecker;

// The platform services the menu works with. Non-owning: they outlive the
// controller.
struct MenuBarPlatform {
    StatusItem& statusItem;
    LoginItems& loginItems;
    AppDialogs& dialogs;
    Alerts& alerts;
    // Which recognition languages are installed.
    const SpeechRecognition& speech;
    // True when Murmel may type into other applications; empty counts as
    // true.
    std::function<bool()> canPostKeystrokes;
};

// The status item and its menu, the application's only settings interface.
// The menu is built afresh from the settings whenever it is about to open (and
// after each chosen entry), so it never has to follow changes made elsewhere.
// Choosing an entry writes the new value to `settings` and then tells the
// application controller through one of the callbacks below. Main thread.
class MenuBarController {
public:
    // The callbacks, each skipped when empty and each called after the new
    // value was written to the settings.
    // A recognition language was chosen; the argument is its identifier.
    std::function<void(const std::string& languageId)> onLanguageChange;
    // An orb size or corner was chosen.
    std::function<void()> onLayoutChange;
    // A motion style, a preset colour or the custom colour was chosen, or the
    // colour panel reported a change.
    std::function<void()> onAppearanceChange;
    // A microphone was chosen; the argument is its name (empty: the system
    // default).
    std::function<void(const std::string& name)> onMicrophoneChange;
    // Asked once per build: the inputs to offer in the Microphone submenu
    // (empty: none known, only the system default is offered).
    std::function<std::vector<AudioSource>()> microphones;
    // Asked once per build: whether "Train to My Voice…" is offered (the
    // current language has training sentences; empty: never), and the
    // callback when it is chosen.
    std::function<bool()> canTrainVoice;
    std::function<void()> onTrainVoice;
    // Asked once per build: whether a voice is trained for the current
    // language, so that "Use Standard Voice Model" is offered (empty: never),
    // and the callback when it is chosen.
    std::function<bool()> hasTrainedVoice;
    std::function<void()> onUseStandardVoice;
    // A shortcut was chosen from the list.
    std::function<void()> onShortcutChange;
    // "Copy Last Dictation" was chosen (nothing is written).
    std::function<void()> onCopyLastDictation;
    // Asked once per build: whether a dictation that did not reach its
    // application is held for "Copy Last Dictation" (empty: none is).
    std::function<bool()> hasLastDictation;
    // Asked once per build: lines shown under the header, "\n" between them
    // (empty: none).
    std::function<std::string()> headerNote;
    // The shortcut's name in the header where the desktop words it itself
    // (empty: the trigger's own name). Skipped when empty.
    std::function<std::string()> shortcutName;
    // Asked once per build: whether "Cancel Dictation" is offered (empty:
    // never), and the callback when it is chosen.
    std::function<bool()> canCancelDictation;
    std::function<void()> onCancelDictation;
    // "Record Shortcut…" was chosen (nothing is written).
    std::function<void()> onRecordShortcut;
    // The hide/show entry was chosen (nothing is written).
    std::function<void()> onToggleOrb;
    // Asked once per build to title the hide/show entry.
    std::function<bool()> isOrbVisible = [] { return true; };
    // Asked once per build: what keeps dictation from working now, shown as
    // the header line (empty or none: the usual header).
    std::function<std::optional<Problem>()> problem;
    // Asked for every preset shortcut while the menu is built: whether it can
    // fire on this desktop. Presets that cannot are not offered (the current
    // shortcut is always listed). Empty: every preset can.
    std::function<bool(const Trigger& trigger)> canFire;
    // Source of the update offer and target of the update commands; not
    // owned. Looked up again whenever an entry needs it.
    std::weak_ptr<UpdateChecker> updates;

    // Shows the status item with its outline icon and a first menu.
    MenuBarController(Settings& settings, MenuBarPlatform platform);
    ~MenuBarController();
    MenuBarController(const MenuBarController&) = delete;
    MenuBarController& operator=(const MenuBarController&) = delete;

    // The icon's filled form while dictation listens.
    void setListening(bool listening);
    // The icon's warning form while `warning` (the tool tip) is not empty.
    void setWarning(const std::string& warning);

    // Builds the menu again from the current state and hands it to the status
    // item. Runs before every opening and after every chosen entry by itself;
    // call it when something the menu shows changed elsewhere (a recorded
    // shortcut, an update found), since some desktops show a kept copy of the
    // menu without asking first.
    void refresh();

    // The complete menu for the current state.
    MenuModel buildMenu();

    // The commands behind four entries.
    // "Launch at Login": switches starting at login; a failure is logged and
    // shown in an alert.
    void toggleLaunchAtLogin();
    // "About Murmel".
    void showAbout();
    // The accessibility warning: explains how to allow typing into other
    // applications.
    void openAccessibilitySettings();
    // The custom colour: selects it at once and opens the colour panel on it.
    void openColorPanel();
    // The colour panel reported `color`.
    void customColorChanged(const Color& color);

private:
    // A handler that calls `action` on this controller while it exists.
    std::function<void()> bound(std::function<void(MenuBarController&)> action) const;
    std::vector<MenuItem> shortcutItems();
    std::vector<MenuItem> languageItems();
    std::vector<MenuItem> microphoneItems();
    std::vector<MenuItem> colorItems();

    Settings& settings_;
    MenuBarPlatform platform_;
    // Handlers and panel reports check this token, so that one arriving after
    // the controller is gone does nothing.
    LifetimeToken<MenuBarController> lifetime_{*this};
};

}  // namespace murmel
