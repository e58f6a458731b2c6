#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dictation/Ending.h"
#include "dictation/Microphone.h"
#include "dictation/Session.h"
#include "dictation/TranscriptFormatter.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/SpeechRecognition.h"

namespace murmel {

// Runs one speech-recognition session at a time: starts the microphone,
// streams its audio into the recogniser, passes partial transcripts on while
// listening, ends the session on request or after a stretch of quiet, and
// hands the final text on exactly once. Main thread only; recognition results
// are moved to the main thread before they touch anything.
class Dictation : public std::enable_shared_from_this<Dictation> {
    struct Private {
        explicit Private() = default;
    };

public:
    static constexpr Seconds kQuietWatchPeriod{0.2};
    static constexpr float kLoudLevel = 0.5f;          // louder counts as activity
    static constexpr double kQuietTimeWithText = 2.0;  // seconds since last activity
    static constexpr double kTimeWithoutText = 8.0;    // seconds since start
    static constexpr Seconds kFinalResultGrace{0.6};

    // `recognition`, `runLoop` and `clock` outlive the dictation.
    static std::shared_ptr<Dictation> create(std::shared_ptr<Microphone> mic,
                                             SpeechRecognition& recognition,
                                             const std::string& language, RunLoop& runLoop,
                                             Clock& clock);
    Dictation(Private, std::shared_ptr<Microphone> mic, SpeechRecognition& recognition,
              const std::string& language, RunLoop& runLoop, Clock& clock);
    Dictation(const Dictation&) = delete;
    Dictation& operator=(const Dictation&) = delete;

    // Told true when listening begins, false when it ends.
    std::function<void(bool listening)> onListeningChange;
    // Told the whole transcript so far on every recognition result while
    // listening.
    std::function<void(const std::string& text)> onPartial;
    // Told the final, trimmed, non-empty text once per delivered session.
    std::function<void(const std::string& text)> onFinish;
    // Told why, after the microphone failed to come up or went away while
    // listening. The session has then ended as by `finish(insert)`: the words
    // recognised so far are delivered as usual.
    std::function<void(const CaptureFailure& failure)> onMicrophoneFailure;
    // Told when a session is over: its text handed on (or found empty) or
    // discarded.
    std::function<void()> onSessionEnd;
    // Told, for the language of the latest `setLanguage`, whether its speech
    // model can be used: once it has loaded, or failed to (at once when it is
    // not installed at all). The argument is the language's identifier.
    std::function<void(const std::string& identifier, bool usable)> onLanguageLoaded;

    // Asks for speech-recognition authorisation; does not wait. Anything but
    // an authorised answer is logged.
    static void requestPermission(SpeechRecognition& recognition);

    // Uses a recogniser for `identifier` from the next start on, and tells
    // `onLanguageLoaded` whether it can be used.
    void setLanguage(const std::string& identifier);
    // From the next start on, partial and final transcripts are written by a
    // TranscriptFormatter for the session's language with these options; none
    // (the default): they are the recogniser's words as they come.
    void setFormatting(std::optional<FormatOptions> options) { formatting_ = options; }
    const std::string& language() const { return language_; }
    // False when the language's model is missing or failed to load: a start
    // then does nothing.
    bool hasUsableLanguage() const;
    // Begins a session, after delivering a session still awaiting its text.
    void start();
    // Keeps listening and lets the session end by itself when it goes quiet.
    void finishWhenQuiet();
    // Ends listening now; `insert` delivers the text, `cancel` discards it.
    void finish(Ending ending);

    bool isListening() const { return isListening_; }

    // For tests and diagnostics: a session is listening or awaiting delivery.
    bool hasSession() const { return session_ != nullptr; }

private:
    void handle(const std::shared_ptr<Session>& session,
                const std::optional<RecognitionResult>& result,
                const std::optional<std::string>& error);
    void checkSilence();
    void microphoneFailed(const std::shared_ptr<Session>& session, const CaptureFailure& failure);
    void deliver();

    std::shared_ptr<Microphone> mic_;
    SpeechRecognition& recognition_;
    RunLoop& runLoop_;
    Clock& clock_;
    std::string language_;
    std::shared_ptr<SpeechRecognizer> recognizer_;
    std::shared_ptr<Session> session_;
    std::optional<FormatOptions> formatting_;
    bool isListening_ = false;
    TaskHandle silenceTimer_;
    TaskHandle pendingDelivery_;
};

}  // namespace murmel
