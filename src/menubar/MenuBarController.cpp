/*
 * Builds the status item's menu from the settings and from questions put to the application's
 * callbacks, and carries out the chosen entries. The constructor hooks refresh to the status item,
 * and refresh hands over a whole new MenuModel from buildMenu each time. Entry handlers are made
 * by bound, which goes through the lifetime token; those that change a setting write it first and
 * then notify the application. The callbacks are public members assigned after construction, so
 * the first menu is built from the settings and the defaults for unset callbacks.
 */
#include "menubar/MenuBarController.h"

#include <algorithm>
#include <span>
#include <utility>

#include "BuildInfo.h"
#include "log/Log.h"
#include "settings/Language.h"
#include "settings/StoredOption.h"
#include "shortcut/Trigger.h"
#include "updates/UpdateChecker.h"

namespace murmel {

namespace {

// U+26A0 and U+2B06 with the text-presentation selector U+FE0E.
constexpr const char* kWarningSign = "\u26A0\uFE0E";
constexpr const char* kUpArrow = "\u2B06\uFE0E";

constexpr const char* kCredits = "A tiny dictation app with a floating wireframe orb.\n";

// One choice per case of an option, marked when it is the current one.
template <StoredOption T, typename Choose>
std::vector<MenuItem> optionItems(const std::string& prefix, T current, Choose choose) {
    // The item id is the prefix joined to the option's raw value, and the title is what the user
    // reads. `choose` runs here, once per option, and returns the handler that runs later when the
    // entry is picked.
    std::vector<MenuItem> items;
    for (const T& option : T::allCases()) {
        items.push_back(MenuItem::option(prefix + std::string(option.rawValue()),
                                         std::string(option.title()), option == current,
                                         choose(option)));
    }
    return items;
}

// Calling an empty std::function throws std::bad_function_call, so callbacks the application left
// unset are skipped here.
void notify(const std::function<void()>& callback) {
    if (callback) {
        callback();
    }
}

}  // namespace

MenuBarController::MenuBarController(Settings& settings, MenuBarPlatform platform)
    : settings_(settings), platform_(std::move(platform)) {
    // Guarded by the lifetime token because the status item outlives the controller and may still
    // ask for a menu afterwards.
    platform_.statusItem.onMenuNeedsUpdate = lifetime_.guard(&MenuBarController::refresh);
    refresh();
    platform_.statusItem.setListening(false);
}

MenuBarController::~MenuBarController() = default;

void MenuBarController::setListening(bool listening) {
    platform_.statusItem.setListening(listening);
}

void MenuBarController::setWarning(const std::string& warning) {
    platform_.statusItem.setWarning(warning);
}

void MenuBarController::refresh() {
    platform_.statusItem.setMenu(buildMenu());
}

// The action gets the controller as an argument instead of capturing `this`, so a menu copy kept
// by the desktop holds no bare pointer to it. Make every new entry handler through this method.
std::function<void()> MenuBarController::bound(
    std::function<void(MenuBarController&)> action) const {
    return lifetime_.guard(std::move(action));
}

MenuModel MenuBarController::buildMenu() {
    MenuModel menu;
    // A problem takes the place of the usual header line; the rest of the menu is still built, so
    // settings stay reachable.
    std::optional<Problem> current = problem ? problem() : std::nullopt;
    if (current) {
        menu.push_back(MenuItem::label("header", current->menuLine));
        // Only this remedy has an entry of its own here; a problem with any other remedy shows
        // just its line.
        if (current->remedy == Problem::Remedy::changeShortcut) {
            menu.push_back(MenuItem::action(
                "changeShortcut", "Change Shortcut\u2026",
                bound([](MenuBarController& self) { notify(self.onRecordShortcut); })));
        }
    } else {
        // Both an unset callback and an empty answer fall back to the name of the stored trigger.
        std::string name = shortcutName ? shortcutName() : std::string();
        if (name.empty()) {
            name = settings_.trigger().name;
        }
        menu.push_back(
            MenuItem::label("header", "Tap " + name + " to dictate \u00B7 hold to push-to-talk"));
    }
    if (headerNote) {
        const std::string note = headerNote();
        std::size_t start = 0;
        // Splits the note at line feeds into labels numbered from 1: "a\nb" gives header.note1 "a"
        // and header.note2 "b". A line feed at the very end adds no label, since start then equals
        // the size, but an empty line in the middle becomes an empty label.
        for (int line = 1; start < note.size(); ++line) {
            std::size_t end = note.find('\n', start);
            if (end == std::string::npos) {
                end = note.size();
            }
            menu.push_back(MenuItem::label("header.note" + std::to_string(line),
                                           note.substr(start, end - start)));
            start = end + 1;
        }
    }
    if (canCancelDictation && canCancelDictation()) {
        menu.push_back(MenuItem::action(
            "cancelDictation", "Cancel Dictation",
            bound([](MenuBarController& self) { notify(self.onCancelDictation); })));
    }
    // Without a way to ask, typing counts as allowed and no warning entry appears.
    bool trusted = !platform_.canPostKeystrokes || platform_.canPostKeystrokes();
    if (!trusted) {
        menu.push_back(MenuItem::action(
            "accessibility", std::string(kWarningSign) + " Allow Accessibility to type text\u2026",
            bound([](MenuBarController& self) { self.openAccessibilitySettings(); })));
    }
    // The checker is held weakly, so the menu never keeps it alive; the entry appears only while a
    // checker exists and reports an available update.
    if (auto checker = updates.lock(); checker && checker->available()) {
        menu.push_back(MenuItem::action(
            "update",
            std::string(kUpArrow) + " Download Murmel " + checker->available()->version + "\u2026",
            bound([](MenuBarController& self) {
                // Locked again at the click, because the checker may have gone since this menu was
                // built.
                if (auto checker = self.updates.lock()) {
                    checker->openDownload();
                }
            })));
    }
    if (hasLastDictation && hasLastDictation()) {
        menu.push_back(MenuItem::action(
            "copyLastDictation", "Copy Last Dictation",
            bound([](MenuBarController& self) { notify(self.onCopyLastDictation); })));
    }
    menu.push_back(MenuItem::separator("separator.settings"));

    menu.push_back(MenuItem::submenu("shortcut", "Shortcut", shortcutItems()));
    menu.push_back(MenuItem::submenu("language", "Language", languageItems()));
    menu.push_back(MenuItem::submenu("microphone", "Microphone", microphoneItems()));
    if (canTrainVoice && canTrainVoice()) {
        menu.push_back(
            MenuItem::action("trainVoice", "Train to My Voice\u2026",
                             bound([](MenuBarController& self) { notify(self.onTrainVoice); })));
    }
    if (hasTrainedVoice && hasTrainedVoice()) {
        menu.push_back(MenuItem::action(
            "standardVoice", "Use Standard Voice Model",
            bound([](MenuBarController& self) { notify(self.onUseStandardVoice); })));
    }
    menu.push_back(MenuItem::submenu("size", "Size",
                                     optionItems("size.", settings_.size(), [this](OrbSize size) {
                                         // The chosen size is captured by value, as the handler
                                         // runs long after the loop that made it has ended. The
                                         // setting is written before the callback, so a listener
                                         // that reads the settings finds the new size.
                                         return bound([size](MenuBarController& self) {
                                             self.settings_.setSize(size);
                                             notify(self.onLayoutChange);
                                         });
                                     })));
    menu.push_back(MenuItem::submenu(
        "position", "Position", optionItems("corner.", settings_.corner(), [this](Corner corner) {
            return bound([corner](MenuBarController& self) {
                self.settings_.setCorner(corner);
                notify(self.onLayoutChange);
            });
        })));
    menu.push_back(MenuItem::submenu(
        "motion", "Motion", optionItems("motion.", settings_.motion(), [this](Motion motion) {
            // Motion changes how the orb looks, not where it sits, so it reports through
            // onAppearanceChange, unlike size and corner.
            return bound([motion](MenuBarController& self) {
                self.settings_.setMotion(motion);
                notify(self.onAppearanceChange);
            });
        })));
    menu.push_back(MenuItem::submenu("color", "Color", colorItems()));
    menu.push_back(MenuItem::separator("separator.switches"));

    menu.push_back(MenuItem::choice(
        "punctuation", "Automatic Punctuation", settings_.automaticPunctuation(),
        bound([](MenuBarController& self) {
            // Flips the value stored at the moment of the click, not the one shown when the menu
            // was built, so a change made in between is respected.
            self.settings_.setAutomaticPunctuation(!self.settings_.automaticPunctuation());
        })));
    menu.push_back(MenuItem::choice(
        "sounds", "Play Sounds", settings_.playsSounds(), bound([](MenuBarController& self) {
            self.settings_.setPlaysSounds(!self.settings_.playsSounds());
        })));
    // The mark comes from the login service itself rather than from the settings, so after a
    // failed switch the next build shows the real state.
    menu.push_back(
        MenuItem::choice("login", "Launch at Login", platform_.loginItems.isEnabled(),
                         bound([](MenuBarController& self) { self.toggleLaunchAtLogin(); })));
    // A build without an update feed has nothing to check.
    auto checker = updates.lock();
    // A missing checker counts as having a feed, so both update entries stay in the menu until a
    // checker exists and reports no feed URL. The same flag decides on the automatic-check switch
    // here and the manual command further down.
    bool hasFeed = !checker || checker->feedUrl().has_value();
    if (hasFeed) {
        menu.push_back(MenuItem::choice(
            "checksForUpdates", "Check for Updates Automatically", settings_.checksForUpdates(),
            bound([](MenuBarController& self) {
                self.settings_.setChecksForUpdates(!self.settings_.checksForUpdates());
            })));
    }
    menu.push_back(MenuItem::separator("separator.commands"));

    // An unset callback counts as a visible orb, which titles the entry "Hide Murmel".
    bool orbVisible = !isOrbVisible || isOrbVisible();
    menu.push_back(MenuItem::action(
        "orb", orbVisible ? "Hide Murmel" : "Show Murmel",
        bound([](MenuBarController& self) { notify(self.onToggleOrb); }), "Ctrl+H"));
    if (hasFeed) {
        menu.push_back(MenuItem::action("checkNow", "Check for Updates\u2026",
                                        bound([](MenuBarController& self) {
                                            // With no checker alive the command does nothing.
                                            if (auto checker = self.updates.lock()) {
                                                checker->checkNow();
                                            }
                                        })));
    }
    menu.push_back(MenuItem::action("about", "About Murmel",
                                    bound([](MenuBarController& self) { self.showAbout(); })));
    menu.push_back(MenuItem::quit("quit", "Quit Murmel", "Ctrl+Q"));
    return menu;
}

std::vector<MenuItem> MenuBarController::shortcutItems() {
    Trigger current = settings_.trigger();
    std::vector<Trigger> triggers;
    for (const Trigger& preset : Trigger::presets()) {
        // The current shortcut is kept even when canFire rejects it, so that the list still shows
        // what is set.
        if (preset == current || !canFire || canFire(preset)) {
            triggers.push_back(preset);
        }
    }
    // A recorded shortcut is not among the presets, so it is added at the end. Together with the
    // test above, this keeps the current trigger in the list in every case.
    if (std::find(triggers.begin(), triggers.end(), current) == triggers.end()) {
        triggers.push_back(current);
    }
    std::vector<MenuItem> items;
    for (std::size_t index = 0; index < triggers.size(); ++index) {
        const Trigger& trigger = triggers[index];
        // The number is the position in the filtered list, not in the presets: if canFire drops
        // the second of three presets, the third becomes trigger.1. Ids can therefore shift
        // between builds, which is why the handler captures the trigger and not its index.
        items.push_back(MenuItem::option("trigger." + std::to_string(index), trigger.name,
                                         trigger == current,
                                         bound([trigger](MenuBarController& self) {
                                             self.settings_.setTrigger(trigger);
                                             notify(self.onShortcutChange);
                                         })));
    }
    items.push_back(MenuItem::separator("separator.record"));
    items.push_back(
        MenuItem::action("record", "Record Shortcut\u2026",
                         bound([](MenuBarController& self) { notify(self.onRecordShortcut); })));
    return items;
}

std::vector<MenuItem> MenuBarController::languageItems() {
    // If the stored language is not among the supported ones, no entry is marked and the setting
    // stays as it is.
    std::string current = settings_.language();
    std::vector<MenuItem> items;
    for (const Language& language : Language::supported(platform_.speech)) {
        items.push_back(MenuItem::option("language." + language.id, language.name,
                                         language.id == current,
                                         bound([id = language.id](MenuBarController& self) {
                                             // The callback gets the identifier directly, so it is
                                             // tested here instead of going through notify, which
                                             // passes no argument.
                                             self.settings_.setLanguage(id);
                                             if (self.onLanguageChange) {
                                                 self.onLanguageChange(id);
                                             }
                                         })));
    }
    return items;
}

std::vector<MenuItem> MenuBarController::microphoneItems() {
    // An unset callback gives an empty list, which leaves "System Default" as the only entry.
    std::vector<AudioSource> sources = microphones ? microphones() : std::vector<AudioSource>{};
    std::string current = settings_.microphone();
    // A chosen input that is not there now: the default one serves.
    bool present = std::any_of(sources.begin(), sources.end(),
                               [&](const AudioSource& source) { return source.name == current; });
    auto choose = [this](std::string name) {
        return bound([name](MenuBarController& self) {
            // An empty name stands for the system default; the same handler serves that entry and
            // the listed inputs.
            self.settings_.setMicrophone(name);
            if (self.onMicrophoneChange) {
                self.onMicrophoneChange(name);
            }
        });
    };
    std::vector<MenuItem> items;
    // Marked when the stored name matches no listed input, whether it is empty or its device is
    // unplugged. The stored name is not cleared, so the mark returns to that input once it is
    // listed again.
    items.push_back(MenuItem::option("microphone.default", "System Default", !present, choose("")));
    if (!sources.empty()) {
        items.push_back(MenuItem::separator("separator.microphones"));
    }
    for (const AudioSource& source : sources) {
        // Matching and storing go by the source's name, while the user sees its description.
        items.push_back(MenuItem::option("microphone." + source.name, source.description,
                                         source.name == current, choose(source.name)));
    }
    return items;
}

std::vector<MenuItem> MenuBarController::colorItems() {
    OrbColor current = settings_.color();
    std::vector<MenuItem> items;
    for (OrbColor color : OrbColor::presets()) {
        MenuItem item =
            MenuItem::option("color." + std::string(color.rawValue()), std::string(color.title()),
                             color == current, bound([color](MenuBarController& self) {
                                 self.settings_.setColor(color);
                                 notify(self.onAppearanceChange);
                             }));
        // Set after the item is made, so the entry can show a sample of its colour beside the
        // title.
        item.swatch = color.color();
        items.push_back(std::move(item));
    }
    items.push_back(MenuItem::separator("separator.custom"));
    OrbColor custom = OrbColor::custom;
    // Unlike a preset, this entry opens the panel, and openColorPanel does the writing and
    // notifying.
    MenuItem item =
        MenuItem::option("color.custom", std::string(custom.title()), current == OrbColor::custom,
                         bound([](MenuBarController& self) { self.openColorPanel(); }));
    // Shows the stored custom colour even while a preset is selected, so the user sees what
    // choosing it brings back.
    item.swatch = settings_.customColor();
    items.push_back(std::move(item));
    return items;
}

void MenuBarController::toggleLaunchAtLogin() {
    LoginItems& login = platform_.loginItems;
    // Both calls return an error on failure and nothing on success. The direction follows the
    // service's state now, not the mark in the menu.
    std::optional<LoginItemError> error = login.isEnabled() ? login.disable() : login.enable();
    if (!error) {
        return;
    }
    // The detail goes to the log only, and the alert shows the message meant for the user.
    Log::error("launch at login: " + error->detail);
    platform_.alerts.show(Alert{"Couldn't change Launch at Login", error->message, {}}, {});
}

void MenuBarController::showAbout() {
    platform_.dialogs.showAbout(AboutInfo{"Murmel", build::version, kCredits});
}

void MenuBarController::openAccessibilitySettings() {
    platform_.dialogs.showKeystrokePermissionHelp();
}

void MenuBarController::openColorPanel() {
    Color color = settings_.customColor();
    // Selected before the panel reports anything, so the orb takes the stored custom colour at
    // once, and closing the panel without a change leaves it selected.
    settings_.setColor(OrbColor::custom);
    notify(onAppearanceChange);
    // The panel may report after the controller is gone; the guard then drops the report.
    platform_.dialogs.showColorPanel(color,
                                     lifetime_.guard(&MenuBarController::customColorChanged));
}

void MenuBarController::customColorChanged(const Color& color) {
    settings_.setCustomColor(color);
    // Selects custom again with each report, because a preset may have been chosen while the panel
    // stayed open. Both values are written before the callback, so a listener never sees a new
    // colour with the old selection.
    settings_.setColor(OrbColor::custom);
    notify(onAppearanceChange);
    // A panel report is not a menu choice, so no rebuild follows by itself; without this call a
    // kept menu would show the old swatch and mark.
    refresh();
}

}  // namespace murmel
