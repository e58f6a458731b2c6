/*
 * Connects the shortcut, the microphone, the speech session, the orb with its caption, the menu
 * and the text inserter, and reacts to what they report. A shortcut press starts a dictation, its
 * partial texts go to the caption, and its final text goes to the inserter, whose result may lead
 * to a notification and a copy kept for the menu. Lasting troubles are collected in one list, from
 * which the menu shows the most pressing. The menu, the update checker and the dictation are built
 * on first use. Callbacks that reach back into the delegate are wrapped by its lifetime guard, and
 * those of a part are set before that part is started.
 */
#include "app/AppDelegate.h"

#include "app/OrbPlacement.h"
#include "log/Log.h"
#include "settings/Language.h"

#include <algorithm>

namespace murmel {
namespace {

// Notifications about the microphone replace each other.
constexpr const char* kMicrophoneNotification = "microphone";

// One notification about the last dictation; a newer one replaces it.
constexpr const char* kDictationNotification = "murmel.dictation";

// One notification about the chosen microphone.
constexpr const char* kSourceNotification = "murmel.microphone";

// One notification about the recognition language.
constexpr const char* kLanguageNotification = "murmel.language";

// Each kind has its own identifier, so a new message about the microphone replaces the previous
// one about it and leaves one about the shortcut standing.
std::string notificationFor(Problem::Kind kind) {
    switch (kind) {
        case Problem::Kind::shortcut:
            return "murmel.problem.shortcut";
        case Problem::Kind::microphone:
            return "murmel.problem.microphone";
        case Problem::Kind::speechModel:
            return "murmel.problem.speechModel";
    }
    // The switch has no default, so a compiler can warn when a new kind lacks a case; this line
    // only serves a value outside the listed ones.
    return "murmel.problem";
}

// The most pressing first: without a shortcut nothing starts at all.
constexpr Problem::Kind kProblemOrder[] = {Problem::Kind::shortcut, Problem::Kind::speechModel,
                                           Problem::Kind::microphone};

}  // namespace

// The initialisers read the parameter, not platform_, so none of them relies on platform_ being
// built first: members are initialised in the order of their declaration, not of this list. The
// microphone is shared because the dictation and the orb's level callback both hold it.
AppDelegate::AppDelegate(Platform platform)
    : platform_(platform),
      settings_(platform.preferences, platform.locale, &platform.speech),
      mic_(std::make_shared<Microphone>(platform.audioInput, platform.runLoop)),
      shortcut_(platform.keyboard, platform.clock),
      recorder_(platform.recorderWindow),
      orb_(platform.runLoop, platform.clock, platform.orbCanvas),
      caption_(platform.captionSurface, platform.screens, platform.runLoop),
      inserter_(platform.runLoop, platform.clock, platform.pasteboard, platform.keys,
                platform.primarySelection, platform.typer) {}

// Any caller may be the first and so create the menu, for example listeningChanged. Code that
// should only update an existing menu tests menuBar_ instead of calling this.
MenuBarController& AppDelegate::menuBar() {
    if (!menuBar_) {
        menuBar_ = std::make_unique<MenuBarController>(
            settings_,
            MenuBarPlatform{platform_.statusItem, platform_.loginItems, platform_.dialogs,
                            platform_.alerts, platform_.speech,
                            [&keys = platform_.keys] { return keys.canPostKeystrokes(); }});
    }
    return *menuBar_;
}

const std::shared_ptr<UpdateChecker>& AppDelegate::updates() {
    if (!updates_) {
        updates_ = std::make_shared<UpdateChecker>(
            settings_,
            UpdatePlatform{platform_.runLoop, platform_.clock, platform_.http,
                           platform_.notifications, platform_.alerts, platform_.urlOpener},
            platform_.updateFeed, platform_.version);
    }
    return updates_;
}

// The language given here counts only for the first call; later changes go through setLanguage on
// the existing object.
Dictation& AppDelegate::dictation() {
    if (!dictation_) {
        dictation_ = Dictation::create(mic_, platform_.speech, settings_.language(),
                                       platform_.runLoop, platform_.clock);
    }
    return *dictation_;
}

// The order matters: the orb is placed before it is shown, and the welcome comes last because its
// caption needs a visible orb and it gives way to problems found by the steps before.
void AppDelegate::applicationDidFinishLaunching() {
    // Permissions first; none of them waits for an answer.
    Microphone::requestPermission(platform_.audioInput);
    Dictation::requestPermission(platform_.speech);
    // A missing permission is only logged; the launch goes on.
    if (!platform_.keys.canPostKeystrokes()) {
        Log::error("accessibility not granted yet");
    }
    setUpOrb();
    setUpDictation();
    setUpShortcut();
    setUpMenuBar();
    observeSystem();
    // Started after setUpMenuBar has set onAvailableChange, so that an offer found early still
    // reaches the menu.
    updates()->start();
    placeOrb();
    showOrb();
    welcome();
}

void AppDelegate::applicationWillTerminate() {
    inserter_.finishNow();
}

void AppDelegate::setUpOrb() {
    // The one callback that owns what it uses: the orb may ask for the level
    // for as long as it lives.
    orb_.voiceLevel = [mic = mic_] { return mic->level(); };
    // onAppearanceChange in setUpMenuBar makes the same two calls, so a further setting for the
    // orb's look has to be applied in both places.
    orb_.setMotion(settings_.motion());
    orb_.setTint(settings_.orbColor());
}

void AppDelegate::setUpMenuBar() {
    MenuBarController& menu = menuBar();
    // Once the controller is gone, the orb counts as hidden.
    menu.isOrbVisible =
        lifetime_.guard([](AppDelegate& app) { return app.platform_.orbPanel.isVisible(); });
    menu.onLanguageChange = lifetime_.guard([](AppDelegate& app, const std::string& identifier) {
        // The user's choice gets a fresh chance, whatever happened before.
        app.failedLanguages_.erase(identifier);
        // Whether the language can be used is answered through languageLoaded, which may switch to
        // another one.
        app.dictation().setLanguage(identifier);
    });
    menu.onLayoutChange = lifetime_.guard(&AppDelegate::placeOrb);
    menu.onAppearanceChange = lifetime_.guard([](AppDelegate& app) {
        app.orb_.setMotion(app.settings_.motion());
        app.orb_.setTint(app.settings_.orbColor());
    });
    menu.updates = updates();
    // The menu shows the update offer; a tray host may show a kept copy of the
    // menu, so it is rebuilt when the offer changes.
    updates()->onAvailableChange =
        lifetime_.guard([](AppDelegate& app) { app.menuBar().refresh(); });
    menu.onShortcutChange = lifetime_.guard(&AppDelegate::armShortcut);
    menu.onToggleOrb = lifetime_.guard([](AppDelegate& app) {
        if (app.platform_.orbPanel.isVisible()) {
            app.hideOrb();
        } else {
            app.showOrb();
        }
    });
    menu.onRecordShortcut = lifetime_.guard(&AppDelegate::recordShortcut);
    // Only insertionEnded fills lastDictation_, and only for a text that did not get into the
    // application. A later dictation that goes in leaves the older text on offer.
    menu.hasLastDictation =
        lifetime_.guard([](AppDelegate& app) { return !app.lastDictation_.empty(); });
    menu.onCopyLastDictation = lifetime_.guard(&AppDelegate::copyLastDictation);
    // The callbacks set in this block use platform_.doors without a check, which holds because
    // they are installed only when it is not null.
    if (DesktopDoors* doors = platform_.doors) {
        // Escape may not reach Murmel here: the menu cancels, and says what
        // the desktop keeps closed.
        menu.headerNote = lifetime_.guard([](AppDelegate& app) {
            return app.platform_.doors->headerNote(app.dictation().isListening());
        });
        menu.shortcutName = lifetime_.guard(
            [](AppDelegate& app) { return app.platform_.doors->shortcutDescription(); });
        menu.canCancelDictation =
            lifetime_.guard([](AppDelegate& app) { return app.dictation().isListening(); });
        menu.onCancelDictation = lifetime_.guard(
            [](AppDelegate& app) { app.shortcut_.perform(ShortcutCommand::cancel); });
        doors->onNotice = lifetime_.guard([](AppDelegate& app, const std::string& identifier,
                                             const std::string& title, const std::string& body) {
            app.platform_.notifications.post(identifier, title, body, "");
        });
        doors->onChange = lifetime_.guard([](AppDelegate& app) { app.menuBar().refresh(); });
    }
    menu.problem = lifetime_.guard([](AppDelegate& app) { return app.problem(); });
    // Each opening looks again, so that a microphone plugged in meanwhile is
    // offered; the menu follows when the answer differs.
    menu.microphones = lifetime_.guard([](AppDelegate& app) {
        // The answer comes back over the run loop, so the list returned below is the one known so
        // far. If the new one differs, sourcesArrived refreshes the menu.
        app.lookForSources();
        return app.sources_;
    });
    menu.onMicrophoneChange = lifetime_.guard([](AppDelegate& app, const std::string&) {
        // Without this, picking a missing microphone that was announced before would fall back to
        // the default one without a word.
        app.missingSourceTold_.clear();
        app.useChosenSource();
    });
    menu.canFire = lifetime_.guard(
        [](AppDelegate& app, const Trigger& trigger) { return app.shortcut_.canSee(trigger); });
    setUpVoiceTraining();
    // Problems reported while the dictation and the shortcut were set up found no menu to show
    // them in, so they are shown now.
    showProblems();
}

void AppDelegate::setUpVoiceTraining() {
    // Training needs both the trainer and its window. Without them the menu gets none of the
    // callbacks below, which use these pointers unchecked.
    if (platform_.voiceTraining == nullptr || platform_.trainingWindow == nullptr) {
        return;
    }
    voiceTraining_ =
        std::make_unique<VoiceTrainingSession>(platform_.runLoop, platform_.audioInput,
                                               *platform_.voiceTraining, *platform_.trainingWindow);
    voiceTraining_->onVoiceChanged = lifetime_.guard(&AppDelegate::voiceChanged);
    MenuBarController& menu = menuBar();
    menu.canTrainVoice = lifetime_.guard(
        [](AppDelegate& app) { return app.voiceTraining_->canTrain(app.settings_.language()); });
    menu.onTrainVoice = lifetime_.guard(
        [](AppDelegate& app) { app.voiceTraining_->open(app.settings_.language()); });
    menu.hasTrainedVoice = lifetime_.guard([](AppDelegate& app) {
        return app.platform_.voiceTraining->hasVoice(app.settings_.language());
    });
    menu.onUseStandardVoice = lifetime_.guard(&AppDelegate::useStandardVoice);
}

void AppDelegate::useStandardVoice() {
    const std::string language = settings_.language();
    const std::string problem = platform_.voiceTraining->forgetVoice(language);
    // An empty text means success. On failure nothing is reloaded, and the dictation goes on with
    // the model it has.
    if (!problem.empty()) {
        Log::error("could not forget the voice of " + language + ": " + problem);
        platform_.alerts.show(Alert{"Couldn't return to the standard voice model", problem, {}},
                              {});
        return;
    }
    Log::info("the voice of " + language + " is forgotten: the standard model is used");
    voiceChanged(language);
}

// Reached after a training and after a return to the standard voice. The running dictation object
// is touched only when the changed voice belongs to the language in use.
void AppDelegate::voiceChanged(const std::string& language) {
    platform_.speech.reload(language);
    if (language == settings_.language()) {
        // Set before the call, which does nothing without it. If a dictation is under way the flag
        // stays set, and sessionEnded tries again.
        voiceReloadPending_ = true;
        reloadVoiceWhenIdle();
    }
    if (menuBar_) {
        menuBar_->refresh();
    }
}

void AppDelegate::reloadVoiceWhenIdle() {
    if (!voiceReloadPending_ || dictation().hasSession()) {
        return;  // a dictation keeps the model it started with
    }
    // Cleared first, so that a call coming back here from within setLanguage does not load the
    // model a second time.
    voiceReloadPending_ = false;
    Log::info("the speech model of " + settings_.language() + " loads again for the changed voice");
    dictation().setLanguage(settings_.language());
}

void AppDelegate::lookForSources() {
    // Only one request is under way at a time. Three calls during a running request set the same
    // flag and lead to a single further request, not three.
    if (listingSources_) {
        listAgain_ = true;
        return;
    }
    listingSources_ = true;
    // The callback holds the run loop and a guarded function rather than the delegate itself,
    // since the answer may come after the delegate has gone.
    platform_.audioInput.listSources(
        [&runLoop = platform_.runLoop, arrived = lifetime_.guard(&AppDelegate::sourcesArrived)](
            std::vector<AudioSource> sources) {
            // Posting makes sourcesArrived run from the run loop, whatever context the audio input
            // answers in.
            runLoop.post([arrived, sources = std::move(sources)] { arrived(sources); });
        });
}

void AppDelegate::sourcesArrived(std::vector<AudioSource> sources) {
    // Must be cleared before lookForSources is called below, which would otherwise only note
    // another wish and never ask again.
    listingSources_ = false;
    if (listAgain_) {
        // Perhaps from before the latest change: only the next one counts.
        listAgain_ = false;
        lookForSources();
        return;
    }
    // What the chosen one was called, for when it has gone.
    for (const AudioSource& known : sources_) {
        if (std::none_of(sources.begin(), sources.end(),
                         [&](const AudioSource& source) { return source.name == known.name; })) {
            goneDescriptions_[known.name] = known.description;
        }
    }
    // Compared before the move on the next line, which replaces the old list.
    bool changed = sources != sources_;
    sources_ = std::move(sources);
    if (changed) {
        std::string names;
        for (const AudioSource& source : sources_) {
            names += (names.empty() ? "" : ", ") + source.description;
        }
        Log::info("microphones: " + (names.empty() ? std::string("none") : names));
    }
    // Needs the new sources_ to tell whether the chosen microphone is there, and goneDescriptions_
    // to name it if it is not, so it comes after both are updated.
    useChosenSource();
    // No input at all (or no sound server): said at once rather than at the
    // first dictation, and taken back as soon as an input appears. A
    // dictation whose microphone went away tells the user itself; the next
    // one that finds none tells again.
    if (sources_.empty()) {
        noSourcesFound_ = true;
        // If the microphone is lost during a dictation, microphoneFailed sets lossTold_ and the
        // empty list is then reported silently: the menu shows it, and the kind is marked as
        // untold. A later report of the same problem with tell set posts the notification.
        report(Problem::noMicrophone(), !lossTold_ && !dictation().hasSession());
    } else {
        lossTold_ = false;
        // Takes back only a problem that an empty list raised. One reported by a failed dictation
        // while inputs were listed stays until sessionEnded finds that audio was heard.
        if (noSourcesFound_) {
            noSourcesFound_ = false;
            clearProblem(Problem::Kind::microphone);
        }
    }
    // Refreshing after every answer could go round in circles, since asking the menu's microphones
    // callback starts another look.
    if (changed && menuBar_) {
        menuBar_->refresh();
    }
}

// Falls back to the default input without changing the stored choice. With "usb" chosen and only
// "builtin" listed, the default is used and the user is told once; further lists without "usb"
// stay silent. When "usb" is listed again it is used, and a later loss is announced anew.
void AppDelegate::useChosenSource() {
    std::string chosen = settings_.microphone();
    // An empty list counts as known: having no input at all is a problem of its own, and a second
    // message about the chosen one would add nothing.
    bool known = sources_.empty() ||
                 std::any_of(sources_.begin(), sources_.end(),
                             [&](const AudioSource& source) { return source.name == chosen; });
    if (chosen.empty() || known) {
        missingSourceTold_.clear();
        platform_.audioInput.useSource(chosen);
        return;
    }
    platform_.audioInput.useSource("");
    if (missingSourceTold_ == chosen) {
        return;
    }
    missingSourceTold_ = chosen;
    // A microphone not seen since the start has no description here, so its raw name is shown.
    auto gone = goneDescriptions_.find(chosen);
    std::string name = gone != goneDescriptions_.end() ? gone->second : chosen;
    Log::warning("microphone " + chosen + " is not there; recording from the default one");
    platform_.notifications.post(kSourceNotification, "Microphone not connected",
                                 name +
                                     " is not connected. Murmel listens to the system default "
                                     "microphone until it is back.",
                                 "");
}

// The outer loop follows the order of urgency, so the order of reporting does not matter: with a
// microphone problem reported first and a speech model problem second, the speech model is
// returned.
std::optional<Problem> AppDelegate::problem() const {
    for (Problem::Kind kind : kProblemOrder) {
        for (const Problem& problem : problems_) {
            if (problem.kind == kind) {
                return problem;
            }
        }
    }
    return std::nullopt;
}

// Keeps at most one problem per kind, replacing an older one whose content differs. With tell
// unset the problem only appears in the menu, and its kind is remembered in untold_ until a report
// with tell set, or until it is solved. A silent repeat leaves that mark alone, because the erase
// runs only when tell is set.
void AppDelegate::report(Problem problem, bool tell) {
    const Problem::Kind kind = problem.kind;
    auto same = std::find_if(problems_.begin(), problems_.end(),
                             [&](const Problem& known) { return known.kind == kind; });
    if (same != problems_.end() && *same == problem) {
        // Shown already; told now if it was not.
        if (tell && untold_.erase(kind) > 0) {
            platform_.notifications.post(notificationFor(kind), problem.title, problem.message, "");
        }
        return;
    }
    if (same != problems_.end()) {
        problems_.erase(same);
    }
    Log::warning(problem.title);
    if (tell) {
        untold_.erase(kind);
        platform_.notifications.post(notificationFor(kind), problem.title, problem.message, "");
    } else {
        untold_.insert(kind);
    }
    // Moved only now, since the log and the notification above still read its texts.
    problems_.push_back(std::move(problem));
    showProblems();
}

void AppDelegate::clearProblem(Problem::Kind kind) {
    auto known = std::find_if(problems_.begin(), problems_.end(),
                              [&](const Problem& problem) { return problem.kind == kind; });
    if (known == problems_.end()) {
        return;
    }
    // The title has to be read before the erase, which invalidates the iterator.
    Log::info(known->title + ": solved");
    problems_.erase(known);
    untold_.erase(kind);
    showProblems();
}

void AppDelegate::showProblems() {
    if (!menuBar_) {
        return;  // the menu shows them once it exists
    }
    std::optional<Problem> current = problem();
    // An empty text takes the warning away once no problem is left.
    menuBar_->setWarning(current ? current->message : "");
    menuBar_->refresh();
}

void AppDelegate::welcome() {
    if (settings_.hasWelcomed()) {
        return;
    }
    // Stored before the check for problems, so a first start with a problem skips the welcome for
    // good rather than putting it off.
    settings_.setWelcomed();
    if (problem()) {
        return;  // what is wrong comes first; the header line has the key
    }
    std::string key = settings_.trigger().name;
    tellAtOrb(
        "Tap " + key + " to dictate, and again to stop. Hold " + key + " to talk while it is held.",
        kWelcomeDuration);
}

void AppDelegate::tellAtOrb(const std::string& message, Seconds duration) {
    if (!platform_.orbPanel.isVisible()) {
        return;
    }
    caption_.show(message, platform_.orbPanel.frame());
    // The timer leaves the caption alone while a dictation is listening, because it then shows the
    // spoken words. listeningChanged also cancels it.
    orbMessageEnd_ = platform_.runLoop.after(duration, lifetime_.guard([](AppDelegate& app) {
        if (!app.dictation().isListening()) {
            app.caption_.hide();
        }
    }));
}

void AppDelegate::armShortcut() {
    Trigger trigger = settings_.trigger();
    shortcut_.use(trigger);
    // The refusal belongs to the trigger just handed over, so it is read right after use(). An
    // accepted trigger takes back an earlier complaint.
    if (const auto& refusal = shortcut_.refusal()) {
        report(Problem::shortcutRefused(trigger.name, *refusal));
    } else {
        clearProblem(Problem::Kind::shortcut);
    }
}

void AppDelegate::languageLoaded(const std::string& identifier, bool usable) {
    if (usable) {
        workingLanguage_ = identifier;
        clearProblem(Problem::Kind::speechModel);
        return;
    }
    // A language that worked before can fail later, for example after its voice changed. It must
    // not be chosen as its own replacement.
    if (workingLanguage_ == identifier) {
        workingLanguage_.clear();
    }
    // Back to the language that worked, else to another installed one.
    std::string fallback = workingLanguage_;
    if (fallback.empty()) {
        std::vector<Language> others;
        // With "en", "de" and "fr" installed, "fr" failed earlier and "de" failing now, only "en"
        // remains as a candidate.
        for (const Language& language : Language::supported(platform_.speech)) {
            if (language.id != identifier && !failedLanguages_.contains(language.id)) {
                others.push_back(language);
            }
        }
        if (!others.empty()) {
            fallback = Language::systemDefault(platform_.locale.preferredLanguages(), others);
        }
    }
    // If the fallback fails as well, this method runs again with one more language ruled out, so
    // the search ends either with a usable one or with the report below.
    failedLanguages_.insert(identifier);
    std::string name = Language::nameOf(identifier);
    if (fallback.empty()) {
        // Tells two cases apart: an empty name when no language is installed at all, and the
        // failed language's name when some are but none can be used.
        bool installed = !Language::supported(platform_.speech).empty();
        report(Problem::noSpeechModel(installed ? name : ""));
        return;
    }
    Log::warning("speech model for " + identifier + " unusable; using " + fallback);
    platform_.notifications.post(kLanguageNotification, name + " cannot be used",
                                 "Its speech model is missing or broken. Murmel listens in " +
                                     Language::nameOf(fallback) + " instead.",
                                 "");
    // The fallback replaces the stored choice too, so the settings and the dictation name the same
    // language; voiceChanged relies on that comparison.
    settings_.setLanguage(fallback);
    dictation().setLanguage(fallback);
    if (menuBar_) {
        menuBar_->refresh();
    }
}

void AppDelegate::copyLastDictation() {
    if (!lastDictation_.empty()) {
        platform_.pasteboard.writeText(lastDictation_, ClipboardText::kept);
    }
}

void AppDelegate::recordShortcut() {
    dictation().finish(Ending::cancel);
    // The shortcut is switched off while a new one is recorded, so the keys pressed for it do not
    // start a dictation.
    shortcut_.use(std::nullopt);
    recorder_.record(lifetime_.guard([](AppDelegate& app, std::optional<Trigger> trigger) {
        if (trigger) {
            app.settings_.setTrigger(*trigger);
        }
        // Runs also when nothing was recorded: the old trigger is still stored and has to be armed
        // again.
        app.armShortcut();
        app.menuBar().refresh();
    }));
}

void AppDelegate::placeOrb() {
    auto screen = platform_.screens.menuBarScreen();
    if (!screen) {
        return;  // no screen: the window stays where it is
    }
    platform_.orbPanel.setFrame(
        orbFrame(settings_.corner(), settings_.size(), screen->visibleFrame));
}

void AppDelegate::showOrb() {
    platform_.orbPanel.showWithoutActivating();
    orb_.startAnimating();
}

void AppDelegate::hideOrb() {
    // Presses are ignored while the orb is hidden, so a dictation left running could not be
    // stopped with the shortcut.
    dictation().finish(Ending::cancel);
    platform_.orbPanel.hide();
    orb_.stopAnimating();
}

void AppDelegate::observeSystem() {
    platform_.screens.onParametersChange = lifetime_.guard(&AppDelegate::placeOrb);
    // Only the animation stops; the panel keeps its visibility, which the wake handler uses to
    // decide whether to animate again.
    platform_.systemEvents.onScreensSleep = lifetime_.guard([](AppDelegate& app) {
        app.dictation().finish(Ending::cancel);
        app.orb_.stopAnimating();
    });
    platform_.systemEvents.onScreensWake = lifetime_.guard([](AppDelegate& app) {
        if (app.platform_.orbPanel.isVisible()) {
            app.orb_.startAnimating();
        }
    });
}

// The callbacks come first because setLanguage reports its outcome through onLanguageLoaded, and
// the fallback to another language depends on hearing it.
void AppDelegate::setUpDictation() {
    Dictation& session = dictation();
    session.onListeningChange = lifetime_.guard(&AppDelegate::listeningChanged);
    session.onPartial = lifetime_.guard(&AppDelegate::partialTranscript);
    session.onFinish = lifetime_.guard([](AppDelegate& app, const std::string& text) {
        app.inserter_.setTerminalApplications(app.settings_.terminalApplications());
        app.inserter_.insert(text);
    });
    session.onMicrophoneFailure = lifetime_.guard(&AppDelegate::microphoneFailed);
    inserter_.onResult = lifetime_.guard(&AppDelegate::insertionEnded);
    session.onSessionEnd = lifetime_.guard(&AppDelegate::sessionEnded);
    session.onLanguageLoaded = lifetime_.guard(&AppDelegate::languageLoaded);
    // Finds out whether the stored language can be used.
    session.setLanguage(settings_.language());
    // The stored microphone is used before it is known to be there; the answer to lookForSources
    // below corrects that if it is missing.
    platform_.audioInput.useSource(settings_.microphone());
    // The sound server tells when inputs come and go; nobody asks it again
    // and again.
    platform_.audioInput.onSourcesChange = lifetime_.guard(&AppDelegate::lookForSources);
    lookForSources();
}

void AppDelegate::sessionEnded() {
    stateMayHaveChanged();
    reloadVoiceWhenIdle();
    // Audio that was heard proves that the microphone works, whatever was reported before.
    if (mic_->hasHeardAudio()) {
        clearProblem(Problem::Kind::microphone);
    }
}

// A missing device is reported as a lasting problem that the menu shows until it is solved; the
// other two kinds post one notification and leave nothing behind.
void AppDelegate::microphoneFailed(const CaptureFailure& failure) {
    // The log has the details; the user learns why the orb went quiet.
    std::string body;
    switch (failure.kind) {
        case CaptureFailure::Kind::noDevice: {
            Problem problem = Problem::noMicrophone();
            tellAtOrb(problem.message);
            report(std::move(problem));
            return;
        }
        case CaptureFailure::Kind::failed:
            body = "The microphone could not be started.";
            tellAtOrb(body);
            break;
        case CaptureFailure::Kind::lost:
            body = "The microphone went away. Words heard before that are inserted.";
            // Keeps sourcesArrived from telling the same loss again when the list turns out empty.
            lossTold_ = true;
            break;
    }
    platform_.notifications.post(kMicrophoneNotification, "Dictation stopped", body, "");
}

void AppDelegate::insertionEnded(const std::string& text, PasteResult result) {
    switch (result) {
        case PasteResult::notServed:
            platform_.notifications.post(
                kDictationNotification, "Dictation not pasted",
                "The application in front did not take the text. "
                "Choose Copy Last Dictation in the Murmel menu to copy it.",
                "");
            break;
        case PasteResult::modifiersHeld:
            platform_.notifications.post(kDictationNotification, "Dictation not pasted",
                                         "A modifier key was still held down. The text is on the "
                                         "clipboard: paste it with Ctrl+V.",
                                         "");
            break;
        case PasteResult::leftOnClipboard:
            if (platform_.doors != nullptr) {
                platform_.doors->keysWanted();
            }
            return;
        case PasteResult::served:
        case PasteResult::typed:
        case PasteResult::ownWindowFocused:
            return;
    }
    // Reached only for notServed and modifiersHeld; the other results return above and keep the
    // earlier text.
    lastDictation_ = text;
    if (menuBar_) {
        menuBar_->refresh();
    }
}

void AppDelegate::listeningChanged(bool listening) {
    stateMayHaveChanged();
    shortcut_.setDictating(listening);
    // The end of an older orb message must not hide a caption that has been replaced since.
    orbMessageEnd_.cancel();
    orb_.setDictating(listening);
    menuBar().setListening(listening);
    if (platform_.doors != nullptr) {
        menuBar().refresh();  // the header tells how to cancel
    }
    if (listening) {
        // Opens the caption empty; partialTranscript fills it as words arrive.
        caption_.show("", platform_.orbPanel.frame());
    } else {
        caption_.hide();
    }
    if (settings_.playsSounds()) {
        platform_.sounds.play(listening ? "Tink" : "Pop");
    }
}

void AppDelegate::partialTranscript(const std::string& text) {
    caption_.show(text, platform_.orbPanel.frame());
}

void AppDelegate::setUpShortcut() {
    shortcut_.onPress = lifetime_.guard(&AppDelegate::shortcutPressed);
    shortcut_.onRelease = lifetime_.guard(&AppDelegate::shortcutReleased);
    shortcut_.onUsedAsShortcut = lifetime_.guard(&AppDelegate::shortcutUsedAsModifier);
    shortcut_.onEscape =
        lifetime_.guard([](AppDelegate& app) { app.dictation().finish(Ending::cancel); });
    shortcut_.start();
    armShortcut();
}

// A first tap finds nothing listening and starts a dictation; a second tap finds it listening,
// sets pressStoppedDictation_ and inserts the text. The flag lasts until the release, which
// belongs to the same press and must not act on the session again.
void AppDelegate::shortcutPressed() {
    // A hidden orb means the user has put Murmel aside: the shortcut rests.
    if (!platform_.orbPanel.isVisible()) {
        return;
    }
    pressStoppedDictation_ = dictation().isListening();
    if (pressStoppedDictation_) {
        dictation().finish(Ending::insert);
    } else if (!dictation().hasUsableLanguage()) {
        // Prefers the message already shown in the menu, and builds one for the current language
        // if another kind of problem is more pressing or none is known.
        std::optional<Problem> known = problem();
        tellAtOrb(known && known->kind == Problem::Kind::speechModel
                      ? known->message
                      : Problem::noSpeechModel(Language::nameOf(dictation().language())).message);
    } else {
        // Read at every start: the menu or the settings file may have changed it.
        dictation().setFormatting(FormatOptions{settings_.automaticPunctuation()});
        dictation().start();
        // Where a release may never come, the session also ends when it goes quiet.
        if (!shortcut_.seesUseAsModifier()) {
            dictation().finishWhenQuiet();
        }
        // Looks again, also where the sound server could not tell of changes
        // (it was away).
        lookForSources();
    }
}

// After a press that started a dictation, a long hold ends it here and inserts the text, while a
// short tap lets it go on until it goes quiet or the next press.
void AppDelegate::shortcutReleased(bool held) {
    if (pressStoppedDictation_) {
        pressStoppedDictation_ = false;
        return;
    }
    if (held) {
        dictation().finish(Ending::insert);
    } else {
        dictation().finishWhenQuiet();
    }
}

void AppDelegate::shortcutUsedAsModifier() {
    // This press has already asked for the text to be inserted, and a cancel now would work
    // against that.
    if (pressStoppedDictation_) {
        return;
    }
    dictation().finish(Ending::cancel);
}

// Looks at dictation_ directly, so that asking for the state never creates a dictation. A session
// that no longer listens counts as finishing.
DictationState AppDelegate::dictationState() const {
    if (dictation_ && dictation_->isListening()) {
        return DictationState::listening;
    }
    if (dictation_ && dictation_->hasSession()) {
        return DictationState::finishing;
    }
    return DictationState::idle;
}

// Several changes before the run loop's next turn give one check, which reports the state found
// then. If listening ends and the session ends right after, the observer may go from listening to
// idle without seeing finishing.
void AppDelegate::stateMayHaveChanged() {
    if (stateCheckPending_) {
        return;
    }
    stateCheckPending_ = true;
    platform_.runLoop.post(lifetime_.guard([](AppDelegate& app) {
        // Cleared before onStateChange is called, so that a change made by the observer itself
        // schedules a new check.
        app.stateCheckPending_ = false;
        DictationState state = app.dictationState();
        if (state != app.reportedState_) {
            app.reportedState_ = state;
            if (app.onStateChange) {
                app.onStateChange(state);
            }
        }
    }));
}

}  // namespace murmel
