#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dictation/TranscriptFormatter.h"
#include "platform/SpeechRecognition.h"

namespace murmel {

// One recognition session of a Dictation: the request the microphone feeds,
// the task recognising it and what it has produced so far. Result handlers
// refer to it through a weak_ptr only.
struct Session {
    std::shared_ptr<RecognitionRequest> request;
    std::unique_ptr<RecognitionTask> task;
    std::string transcript;    // the latest transcript, as written out
    RecognitionResult latest;  // the latest result as the recogniser gave it
    // Writes the transcripts; none: the recogniser's words as they come.
    std::optional<TranscriptFormatter> formatter;
    bool isFinal = false;     // the final result or an error has arrived
    double startedAt = 0;     // monotonic seconds
    double lastActivity = 0;  // last transcript change or loud audio
    // Keeps the recogniser that runs `task` alive when the language changes
    // mid-session.
    std::shared_ptr<SpeechRecognizer> recognizer;
};

}  // namespace murmel
