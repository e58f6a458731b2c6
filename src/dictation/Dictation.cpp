/*
 * Turns microphone audio into text, one session at a time. start() ties a recognition task and the
 * microphone to the same request and keeps both in session_; handle() updates the transcript until
 * finish() ends listening, and deliver() hands the text on. isListening_ and session_ together
 * give the state: both are set while listening, session_ alone while the final text is awaited,
 * neither when idle. Callbacks from the recogniser and the microphone carry the session they
 * belong to and are ignored once session_ has moved on.
 */
#include "dictation/Dictation.h"

#include <string_view>
#include <utility>

#include "log/Log.h"

namespace murmel {
namespace {

std::string trimmed(const std::string& text) {
    constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";
    // In "  hi there\n" the first kept index is 2 and the last is 9, so 8 characters are copied.
    auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) {
        return {};
    }
    auto last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::shared_ptr<Dictation> Dictation::create(std::shared_ptr<Microphone> mic,
                                             SpeechRecognition& recognition,
                                             const std::string& language, RunLoop& runLoop,
                                             Clock& clock) {
    // The Private tag lets make_shared use a public constructor that only this class can call.
    // Every Dictation is thus owned by a shared_ptr, without which weak_from_this() would give
    // empty pointers and the callbacks would do nothing.
    return std::make_shared<Dictation>(Private{}, std::move(mic), recognition, language, runLoop,
                                       clock);
}

Dictation::Dictation(Private, std::shared_ptr<Microphone> mic, SpeechRecognition& recognition,
                     const std::string& language, RunLoop& runLoop, Clock& clock)
    : mic_(std::move(mic)),
      recognition_(recognition),
      runLoop_(runLoop),
      clock_(clock),
      language_(language),
      recognizer_(recognition.makeRecognizer(language)) {}

void Dictation::requestPermission(SpeechRecognition& recognition) {
    recognition.requestAuthorization([](int status) {
        if (status != SpeechRecognition::kAuthorized) {
            Log::error("speech recognition not authorized (" + std::to_string(status) + ")");
        }
    });
}

void Dictation::setLanguage(const std::string& identifier) {
    language_ = identifier;
    // A session under way holds its own recogniser, so replacing this one does not disturb it.
    recognizer_ = recognition_.makeRecognizer(identifier);
    if (!recognizer_) {
        Log::error("no speech model installed for " + identifier);
        if (onLanguageLoaded) {
            onLanguageLoaded(identifier, false);
        }
        return;
    }
    // The answer may come on the loading thread: it goes to the main thread,
    // and only counts while this recogniser is still the one in use.
    RunLoop& runLoop = runLoop_;
    std::weak_ptr<Dictation> weakSelf = weak_from_this();
    std::weak_ptr<SpeechRecognizer> weakRecognizer = recognizer_;
    recognizer_->whenLoaded([&runLoop, weakSelf, weakRecognizer, identifier](bool available) {
        runLoop.post([weakSelf, weakRecognizer, identifier, available] {
            auto self = weakSelf.lock();
            auto recognizer = weakRecognizer.lock();
            // If "en" is set before "de" has loaded, recognizer_ already points to the newer
            // recogniser, so the late answer for "de" is dropped.
            if (self && recognizer && recognizer == self->recognizer_ && self->onLanguageLoaded) {
                self->onLanguageLoaded(identifier, available);
            }
        });
    });
}

bool Dictation::hasUsableLanguage() const {
    return recognizer_ && recognizer_->isAvailable();
}

void Dictation::start() {
    if (isListening_) {
        return;
    }
    if (!hasUsableLanguage()) {
        Log::error("speech recognition unavailable for " + language_);
        return;
    }
    // A previous session still waiting for its final result goes out now,
    // with the text it has.
    deliver();

    // Kept local until the microphone runs: a failed start then leaves session_ empty and reports
    // no listening change.
    auto session = std::make_shared<Session>();
    session->recognizer = recognizer_;
    session->request = recognizer_->makeRequest();
    session->startedAt = clock_.monotonicSeconds();
    session->lastActivity = session->startedAt;
    if (formatting_) {
        // Locale and options are fixed here, so setFormatting() does not alter a session that has
        // begun.
        session->formatter.emplace(recognizer_->localeIdentifier(), *formatting_);
    }

    // Results come on a recogniser thread and may outlive the session and
    // this object: hand them to the main thread with weak references only.
    RunLoop& runLoop = runLoop_;
    std::weak_ptr<Dictation> weakSelf = weak_from_this();
    std::weak_ptr<Session> weakSession = session;
    session->task = recognizer_->startTask(
        session->request, [&runLoop, weakSelf, weakSession](std::optional<RecognitionResult> result,
                                                            std::optional<std::string> error) {
            // A result that arrives while start() is still running has to wait for the main
            // thread. By then session_ is set, and handle() recognises the session as the current
            // one.
            runLoop.post(
                [weakSelf, weakSession, result = std::move(result), error = std::move(error)] {
                    auto self = weakSelf.lock();
                    auto session = weakSession.lock();
                    if (self && session) {
                        self->handle(session, result, error);
                    }
                });
        });

    // The microphone reports on the main thread when it cannot come up or goes
    // away later; that ends this session, and only this one.
    auto onMicrophoneFailure = [weakSelf, weakSession](const CaptureFailure& failure) {
        auto self = weakSelf.lock();
        auto session = weakSession.lock();
        if (self && session) {
            self->microphoneFailed(session, failure);
        }
    };
    // Without a request the microphone is not started at all. On failure the task is cancelled,
    // since no audio would reach it.
    if (!session->request || !mic_->start(session->request, std::move(onMicrophoneFailure))) {
        if (session->task) {
            session->task->cancel();
        }
        return;
    }
    session_ = std::move(session);
    isListening_ = true;
    Log::info("dictation started");
    if (onListeningChange) {
        onListeningChange(true);
    }
}

void Dictation::handle(const std::shared_ptr<Session>& session,
                       const std::optional<RecognitionResult>& result,
                       const std::optional<std::string>& error) {
    if (session != session_) {
        return;  // a cancelled or delivered session
    }
    if (result) {
        // The raw result is kept beside the written transcript because deliver() formats it once
        // more, as final.
        session->latest = *result;
        std::string transcript = session->formatter
                                     ? session->formatter->format(*result, /*isFinal=*/false)
                                     : result->text;
        // Only changed text counts as activity: a recogniser that repeats the same words does not
        // put off the end in checkSilence().
        if (transcript != session->transcript) {
            session->lastActivity = clock_.monotonicSeconds();
        }
        session->transcript = std::move(transcript);
        if (isListening_ && onPartial) {
            onPartial(session->transcript);
        }
        if (!error && !result->isFinal) {
            return;
        }
    } else if (!error) {
        return;
    }
    // The final result or an error: no more useful results will come.
    session->isFinal = true;
    // While still listening the flag is only noted; finish() sees it later and delivers without
    // waiting.
    if (!isListening_) {
        deliver();
    }
}

void Dictation::finishWhenQuiet() {
    if (!isListening_) {
        return;
    }
    std::weak_ptr<Dictation> weakSelf = weak_from_this();
    silenceTimer_ = runLoop_.every(kQuietWatchPeriod, [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->checkSilence();
        }
    });
}

void Dictation::checkSilence() {
    if (!isListening_ || !session_) {
        return;
    }
    double now = clock_.monotonicSeconds();
    // A level above 0.5 means louder than -35 dBFS, half way between the microphone's -55 and -15.
    // Noise only prolongs a session that has text; without words the limit runs from startedAt
    // whatever the level.
    if (mic_->level() > kLoudLevel) {
        session_->lastActivity = now;
    }
    if (!session_->transcript.empty()) {
        // With the last activity at 10.0 s, the first check after 12.0 s ends the session and
        // keeps its words.
        if (now - session_->lastActivity > kQuietTimeWithText) {
            finish(Ending::insert);
        }
    } else if (now - session_->startedAt > kTimeWithoutText) {
        finish(Ending::cancel);
    }
}

void Dictation::microphoneFailed(const std::shared_ptr<Session>& session,
                                 const CaptureFailure& failure) {
    if (session != session_ || !isListening_) {
        return;
    }
    // Ending first means that listeners hear that listening is over before they hear why.
    finish(Ending::insert);
    if (onMicrophoneFailure) {
        onMicrophoneFailure(failure);
    }
}

void Dictation::finish(Ending ending) {
    if (!isListening_ || !session_) {
        return;
    }
    std::shared_ptr<Session> session = session_;
    // Cleared before the callbacks, so that a nested finish() returns at once, and because
    // deliver() refuses to run while listening.
    isListening_ = false;
    silenceTimer_.cancel();
    if (onListeningChange) {
        onListeningChange(false);
    }
    mic_->stop();
    session->request->endAudio();

    if (ending == Ending::cancel) {
        Log::info("dictation cancelled");
        if (session->task) {
            session->task->cancel();
        }
        if (session_ == session) {
            session_.reset();
        }
        if (onSessionEnd) {
            onSessionEnd();
        }
        return;
    }
    if (session->isFinal) {
        deliver();
        return;
    }
    std::weak_ptr<Dictation> weakSelf = weak_from_this();
    // If the final result comes within 0.6 s, handle() delivers first and deliver() cancels this
    // timer. Otherwise the latest partial text goes out when it fires.
    pendingDelivery_ = runLoop_.after(kFinalResultGrace, [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->deliver();
        }
    });
}

void Dictation::deliver() {
    pendingDelivery_.cancel();
    if (isListening_ || !session_) {
        return;
    }
    // Taken out of session_ before the callbacks run: whichever of the timer, the final result or
    // a new start comes first gets the session, and the others find nothing to deliver.
    std::shared_ptr<Session> session = std::move(session_);
    session_.reset();
    session->task.reset();  // released, not cancelled
    std::string text =
        trimmed(session->formatter ? session->formatter->format(session->latest, /*isFinal=*/true)
                                   : session->transcript);
    Log::info(text.empty() ? "dictation ended without words" : "dictation ended");
    // Empty text skips onFinish, but the end of the session is still reported below.
    if (!text.empty() && onFinish) {
        onFinish(text);
    }
    if (onSessionEnd) {
        onSessionEnd();
    }
}

}  // namespace murmel
