#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/PreferencesStore.h"
#include "settings/Color.h"
#include "settings/Corner.h"
#include "settings/LocaleEnvironment.h"
#include "settings/Motion.h"
#include "settings/OrbColor.h"
#include "settings/OrbSize.h"
#include "shortcut/Trigger.h"

namespace murmel {

class SpeechRecognition;

// The user's choices, typed, over the preferences store. Nothing is cached:
// every read asks the store and every write goes straight to it, so all users
// of one store see the same values. A missing or unreadable value reads as its
// default, and reading never writes anything. Each read and write is one store
// operation; the store may be used from any thread.
class Settings {
public:
    // `defaults` must outlive the settings. `locale` names the user's languages,
    // from which the default recognition language is chosen; with `speech`
    // (which must outlive the settings too), only among the installed ones.
    explicit Settings(PreferencesStore& defaults,
                      LocaleEnvironment locale = LocaleEnvironment::fromProcess(),
                      const SpeechRecognition* speech = nullptr);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // "language": a recognition language identifier such as "en-US", returned
    // as stored; when absent, Language::systemDefault among the installed
    // languages (see the constructor).
    std::string language() const;
    void setLanguage(const std::string& language);

    // "microphone": the name of the input to record from; empty (also when
    // absent): the system's default input.
    std::string microphone() const;
    void setMicrophone(const std::string& name);

    // "welcomed": a boolean, true once the first-run hint was shown; false
    // when absent.
    bool hasWelcomed() const;
    void setWelcomed();

    // "corner", "size", "motion", "color": the option's raw value; a stored
    // title is read too. Defaults bottomRight, medium, balanced, pink.
    Corner corner() const;
    void setCorner(Corner corner);
    OrbSize size() const;
    void setSize(OrbSize size);
    Motion motion() const;
    void setMotion(Motion motion);
    OrbColor color() const;
    void setColor(OrbColor color);

    // "customColor": hex text "#RRGGBB"; the pink preset colour when absent or
    // unreadable. Writing it does not select the custom colour.
    Color customColor() const;
    void setCustomColor(const Color& color);

    // The colour in effect: customColor when color is custom, else the preset's.
    Color orbColor() const;

    // "checksForUpdates": a boolean; true when absent or not a boolean.
    bool checksForUpdates() const;
    void setChecksForUpdates(bool checks);

    // "lastUpdateCheck": a date; writing none removes the key.
    std::optional<WallTime> lastUpdateCheck() const;
    void setLastUpdateCheck(std::optional<WallTime> time);

    // "lastNotifiedVersion": text; writing none removes the key.
    std::optional<std::string> lastNotifiedVersion() const;
    void setLastNotifiedVersion(const std::optional<std::string>& version);

    // "sounds" (not "playsSounds"): a boolean; false when absent.
    bool playsSounds() const;
    void setPlaysSounds(bool plays);

    // "automaticPunctuation": a boolean, full stops and commas from the
    // speaker's pauses; true when absent or not a boolean.
    bool automaticPunctuation() const;
    void setAutomaticPunctuation(bool on);

    // "terminalApplications": the user's terminals beyond the built-in ones,
    // as text: application names (X11 class names or Wayland app ids)
    // separated by commas or white space, such as "myterm, org.example.Term".
    // Names of anything but letters, digits, '.', '_' and '-', or longer than
    // kMaxApplicationName, are left out; none when absent or not text.
    static constexpr std::size_t kMaxApplicationName = 128;
    std::vector<std::string> terminalApplications() const;
    void setTerminalApplications(const std::vector<std::string>& applications);

    // "trigger": the shortcut's JSON form as data; Trigger::rightCommand when
    // absent or unreadable. A trigger that cannot be encoded removes the key.
    Trigger trigger() const;
    void setTrigger(const Trigger& trigger);

private:
    std::optional<std::string> text(const std::string& key) const;

    PreferencesStore& defaults_;
    LocaleEnvironment locale_;
    const SpeechRecognition* speech_;
};

}  // namespace murmel
