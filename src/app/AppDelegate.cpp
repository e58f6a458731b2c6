#include "app/AppDelegate.h"

#include "app/Log.h"

namespace murmel {

AppDelegate::AppDelegate(Platform platform)
    : platform_(platform),
      settings_(platform.preferences, platform.locale),
      mic_(std::make_shared<Microphone>(platform.audioInput)),
      shortcut_(platform.keyboard, platform.clock),
      inserter_(platform.runLoop, platform.pasteboard, platform.keys),
      self_(std::make_shared<AppDelegate*>(this)) {}

Dictation& AppDelegate::dictation() {
    if (!dictation_) {
        dictation_ = Dictation::create(mic_, platform_.speech, settings_.language(),
                                       platform_.runLoop, platform_.clock);
    }
    return *dictation_;
}

namespace {

// Wraps a member call so that it does nothing once the controller is gone.
template <typename... Args, typename Method>
auto weakly(const std::shared_ptr<AppDelegate*>& self, Method method) {
    return [weak = std::weak_ptr<AppDelegate*>(self), method](Args... args) {
        if (auto self = weak.lock()) {
            ((*self)->*method)(args...);
        }
    };
}

}  // namespace

void AppDelegate::applicationDidFinishLaunching() {
    // Permissions first; none of them waits for an answer.
    Microphone::requestPermission(platform_.audioInput);
    Dictation::requestPermission(platform_.speech);
    if (!platform_.keys.canPostKeystrokes()) {
        Log::error("accessibility not granted yet");
    }
    setUpDictation();
    setUpShortcut();
}

void AppDelegate::setUpDictation() {
    Dictation& session = dictation();
    session.onListeningChange = weakly<bool>(self_, &AppDelegate::listeningChanged);
    session.onPartial = [](const std::string&) {};
    session.onFinish = [weak = std::weak_ptr<AppDelegate*>(self_)](const std::string& text) {
        if (auto self = weak.lock()) {
            (*self)->inserter_.insert(text);
        }
    };
}

void AppDelegate::listeningChanged(bool listening) {
    if (settings_.playsSounds()) {
        platform_.sounds.play(listening ? "Tink" : "Pop");
    }
}

void AppDelegate::setUpShortcut() {
    shortcut_.onPress = weakly<>(self_, &AppDelegate::shortcutPressed);
    shortcut_.onRelease = weakly<bool>(self_, &AppDelegate::shortcutReleased);
    shortcut_.onUsedAsShortcut = weakly<>(self_, &AppDelegate::shortcutUsedAsModifier);
    shortcut_.onEscape = [weak = std::weak_ptr<AppDelegate*>(self_)] {
        if (auto self = weak.lock()) {
            (*self)->dictation().finish(Ending::cancel);
        }
    };
    shortcut_.start();
    shortcut_.use(settings_.trigger());
}

void AppDelegate::shortcutPressed() {
    // A hidden orb means the user has put Murmel aside: the shortcut rests.
    if (!isOrbVisible_) {
        return;
    }
    pressStoppedDictation_ = dictation().isListening();
    if (pressStoppedDictation_) {
        dictation().finish(Ending::insert);
    } else {
        dictation().start();
    }
}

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
    if (pressStoppedDictation_) {
        return;
    }
    dictation().finish(Ending::cancel);
}

}  // namespace murmel
