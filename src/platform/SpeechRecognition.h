#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmel {

// Receives the audio of one recognition, in capture order.
class RecognitionRequest {
public:
    virtual ~RecognitionRequest() = default;
    // Called on the audio thread for every captured buffer (mono float
    // samples at kCaptureSampleRate); must not block or allocate.
    virtual void append(const float* samples, std::size_t frameCount) = 0;
    // No more audio follows; the recogniser then sends its final result.
    virtual void endAudio() = 0;
};

// A recognised word and where it lies in the recognition's audio, in
// seconds from its first sample.
struct RecognizedWord {
    std::string text;
    double start = 0;
    double end = 0;
    // How much likelier the recogniser's language model finds a sentence
    // break just before this word than the words running on, as a natural
    // log: the chance that the sentence ends after the words before it times
    // the chance that a sentence opens with this word, over the chance of
    // this word after the words before it. Above 0 a break is the likelier
    // reading. None when the engine has no such model, or for the first word.
    std::optional<double> sentenceBreak;
};

// A finished stretch of speech (one utterance): its final text, its words,
// and the quiet before it: from the end of the previous piece's last word
// (or the start of the audio) to its first word, in seconds.
struct RecognizedPiece {
    std::string text;
    std::vector<RecognizedWord> words;
    double pauseBefore = 0;
};

// One result of a running recognition: the whole transcript so far, and the
// pieces finished so far, in order (the transcript is their text followed by
// the guess for the speech still going on).
struct RecognitionResult {
    std::string text;
    bool isFinal = false;
    std::vector<RecognizedPiece> pieces;
};

// A running recognition. Cancelling stops further useful results.
class RecognitionTask {
public:
    virtual ~RecognitionTask() = default;
    virtual void cancel() = 0;
};

// The recogniser of one language.
class SpeechRecognizer {
public:
    // Called on a background thread, any number of times, with a result, an
    // error text, or both.
    using ResultHandler = std::function<void(std::optional<RecognitionResult> result,
                                             std::optional<std::string> error)>;

    virtual ~SpeechRecognizer() = default;
    virtual bool isAvailable() const = 0;
    // Calls `onLoaded` once, on any thread, with isAvailable() once the model
    // has loaded or failed to load; at once when that is known already.
    virtual void whenLoaded(std::function<void(bool available)> onLoaded) {
        onLoaded(isAvailable());
    }
    virtual std::string localeIdentifier() const = 0;
    virtual std::shared_ptr<RecognitionRequest> makeRequest() = 0;
    virtual std::unique_ptr<RecognitionTask> startTask(std::shared_ptr<RecognitionRequest> request,
                                                       ResultHandler onResult) = 0;
};

// The platform's speech recognition: which languages it has and a recogniser
// for each.
class SpeechRecognition {
public:
    // Authorisation status values: 0 not determined, 1 denied, 2 restricted,
    // 3 authorised.
    static constexpr int kAuthorized = 3;

    virtual ~SpeechRecognition() = default;
    // None when the identifier (such as "en-US") has no installed model.
    virtual std::shared_ptr<SpeechRecognizer> makeRecognizer(const std::string& identifier) = 0;
    // Identifiers of every installed language.
    virtual std::vector<std::string> installedLanguages() const = 0;
    // The model of `identifier` changed where it is kept (a voice was trained
    // or forgotten): recognisers made from now on load it afresh; one in use
    // keeps the model it has.
    virtual void reload(const std::string& /*identifier*/) {}
    // The answer comes once, on any thread.
    virtual void requestAuthorization(std::function<void(int status)> onAnswer) = 0;
};

}  // namespace murmel
