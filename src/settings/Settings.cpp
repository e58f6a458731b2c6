/*
 * Translates between typed choices and the values of the preferences store. A getter looks up its
 * key, takes the value only if it holds the expected type, and otherwise gives a default; options,
 * colours and the trigger must also parse. Setters write the form the getters read, and some
 * remove the key when there is nothing to keep. The only state held here is the store reference,
 * the locale snapshot and the optional recogniser.
 */
#include "settings/Settings.h"

#include <algorithm>

#include "settings/Language.h"

namespace murmel {
namespace {

// The keys are the stored-data format; they must never change.
const std::string kLanguage = "language";
const std::string kCorner = "corner";
const std::string kSize = "size";
const std::string kMotion = "motion";
const std::string kColor = "color";
const std::string kCustomColor = "customColor";
const std::string kChecksForUpdates = "checksForUpdates";
const std::string kLastUpdateCheck = "lastUpdateCheck";
const std::string kLastNotifiedVersion = "lastNotifiedVersion";
const std::string kSounds = "sounds";
const std::string kTrigger = "trigger";
const std::string kAutomaticPunctuation = "automaticPunctuation";
const std::string kTerminalApplications = "terminalApplications";
const std::string kMicrophone = "microphone";
const std::string kWelcomed = "welcomed";

// The ranges are spelled out so that the answer does not depend on the C locale, as it would with
// isalnum.
bool isApplicationNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// No conversion takes place: a value of another type, such as the text "true" under a boolean key,
// counts as absent, and the caller's default applies.
template <typename T>
std::optional<T> valueOf(const std::optional<PreferenceValue>& value) {
    if (value && std::holds_alternative<T>(*value)) {
        return std::get<T>(*value);
    }
    return std::nullopt;
}

}  // namespace

Settings::Settings(PreferencesStore& defaults, LocaleEnvironment locale,
                   const SpeechRecognition* speech)
    : defaults_(defaults), locale_(std::move(locale)), speech_(speech) {}

std::optional<std::string> Settings::text(const std::string& key) const {
    return valueOf<std::string>(defaults_.value(key));
}

// The default is worked out again at each call and not stored, so it can change with the installed
// languages until the user makes a choice. A stored text is returned unchecked, even an empty one.
std::string Settings::language() const {
    if (auto stored = text(kLanguage)) {
        return *stored;
    }
    // Without a recogniser the choice is made from the whole language table.
    if (speech_ != nullptr) {
        return Language::systemDefault(locale_.preferredLanguages(), Language::supported(*speech_));
    }
    return Language::systemDefault(locale_);
}

void Settings::setLanguage(const std::string& language) {
    defaults_.setValue(kLanguage, language);
}

std::string Settings::microphone() const {
    return text(kMicrophone).value_or("");
}

void Settings::setMicrophone(const std::string& name) {
    // An absent key reads back as empty text, so removing it is how the system's default input is
    // chosen.
    if (name.empty()) {
        defaults_.removeValue(kMicrophone);
    } else {
        defaults_.setValue(kMicrophone, name);
    }
}

bool Settings::hasWelcomed() const {
    return valueOf<bool>(defaults_.value(kWelcomed)).value_or(false);
}

void Settings::setWelcomed() {
    defaults_.setValue(kWelcomed, true);
}

Corner Settings::corner() const {
    // Missing, wrongly typed and unknown values all arrive here as none, so one default covers
    // them. The other options work the same way.
    return Corner::fromStored(text(kCorner)).value_or(Corner::bottomRight);
}

void Settings::setCorner(Corner corner) {
    // rawValue() is only a view, while the store's text values are std::string, hence the explicit
    // copy.
    defaults_.setValue(kCorner, std::string(corner.rawValue()));
}

OrbSize Settings::size() const {
    return OrbSize::fromStored(text(kSize)).value_or(OrbSize::medium);
}

void Settings::setSize(OrbSize size) {
    defaults_.setValue(kSize, std::string(size.rawValue()));
}

Motion Settings::motion() const {
    return Motion::fromStored(text(kMotion)).value_or(Motion::balanced);
}

void Settings::setMotion(Motion motion) {
    defaults_.setValue(kMotion, std::string(motion.rawValue()));
}

OrbColor Settings::color() const {
    return OrbColor::fromStored(text(kColor)).value_or(OrbColor::pink);
}

void Settings::setColor(OrbColor color) {
    defaults_.setValue(kColor, std::string(color.rawValue()));
}

// Absent and unreadable text both fall through to the same pink.
Color Settings::customColor() const {
    if (auto stored = text(kCustomColor)) {
        if (auto color = Color::fromHex(*stored)) {
            return *color;
        }
    }
    return OrbColor(OrbColor::pink).color();
}

void Settings::setCustomColor(const Color& color) {
    // The text form has 255 steps and no alpha, so reading back can differ slightly: 0.55 is
    // 140.25 steps, is written as 8C and returns as about 0.549, with alpha 1.
    defaults_.setValue(kCustomColor, color.hexString());
}

Color Settings::orbColor() const {
    const OrbColor chosen = color();
    // The custom colour is read only when custom is selected; otherwise its stored value has no
    // effect.
    return chosen == OrbColor::custom ? customColor() : chosen.color();
}

bool Settings::checksForUpdates() const {
    return valueOf<bool>(defaults_.value(kChecksForUpdates)).value_or(true);
}

void Settings::setChecksForUpdates(bool checks) {
    defaults_.setValue(kChecksForUpdates, checks);
}

std::optional<WallTime> Settings::lastUpdateCheck() const {
    return valueOf<WallTime>(defaults_.value(kLastUpdateCheck));
}

void Settings::setLastUpdateCheck(std::optional<WallTime> time) {
    if (time) {
        defaults_.setValue(kLastUpdateCheck, *time);
    } else {
        defaults_.removeValue(kLastUpdateCheck);
    }
}

std::optional<std::string> Settings::lastNotifiedVersion() const {
    return text(kLastNotifiedVersion);
}

void Settings::setLastNotifiedVersion(const std::optional<std::string>& version) {
    if (version) {
        defaults_.setValue(kLastNotifiedVersion, *version);
    } else {
        defaults_.removeValue(kLastNotifiedVersion);
    }
}

bool Settings::playsSounds() const {
    return valueOf<bool>(defaults_.value(kSounds)).value_or(false);
}

void Settings::setPlaysSounds(bool plays) {
    defaults_.setValue(kSounds, plays);
}

bool Settings::automaticPunctuation() const {
    return valueOf<bool>(defaults_.value(kAutomaticPunctuation)).value_or(true);
}

void Settings::setAutomaticPunctuation(bool on) {
    defaults_.setValue(kAutomaticPunctuation, on);
}

// Splits at each single separator and drops the empty pieces that result. In "myterm,
// org.example.Term" the first name ends at the comma, the space after it gives an empty piece, and
// the second name runs to the end of the text.
std::vector<std::string> Settings::terminalApplications() const {
    std::vector<std::string> names;
    const std::string stored = text(kTerminalApplications).value_or("");
    std::size_t position = 0;
    while (position < stored.size()) {
        const std::size_t end = stored.find_first_of(", \t\n", position);
        const std::string name =
            stored.substr(position, end == std::string::npos ? std::string::npos : end - position);
        // Stepping past the separator makes each round advance, so the loop ends.
        position = end == std::string::npos ? stored.size() : end + 1;
        // The limit is inclusive and counts bytes. One unusable name is left out without affecting
        // the others.
        const bool valid = !name.empty() && name.size() <= kMaxApplicationName &&
                           std::all_of(name.begin(), name.end(), isApplicationNameCharacter);
        if (valid) {
            names.push_back(name);
        }
    }
    return names;
}

// Names are not checked here, since terminalApplications() filters them on reading. An empty list
// is stored as empty text, which reads back as no names.
void Settings::setTerminalApplications(const std::vector<std::string>& applications) {
    std::string joined;
    for (const std::string& name : applications) {
        joined += (joined.empty() ? "" : ", ") + name;
    }
    defaults_.setValue(kTerminalApplications, joined);
}

Trigger Settings::trigger() const {
    // The value passes two checks, first that it is data and then that it parses as a trigger;
    // failing either leads to the default below.
    if (auto data = valueOf<Bytes>(defaults_.value(kTrigger))) {
        const std::string json(data->begin(), data->end());
        if (auto trigger = Trigger::fromJson(json)) {
            return std::move(*trigger);
        }
    }
    return Trigger::rightCommand();
}

void Settings::setTrigger(const Trigger& trigger) {
    if (auto json = trigger.toJson()) {
        defaults_.setValue(kTrigger, Bytes(json->begin(), json->end()));
    } else {
        // Leaving the old value would keep the previous shortcut in force; with the key removed,
        // trigger() gives rightCommand.
        defaults_.removeValue(kTrigger);
    }
}

}  // namespace murmel
