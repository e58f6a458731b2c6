#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech/SpeechDecoder.h"
#include "platform/sphinx/CepstralMeanStore.h"
#include "platform/sphinx/SphinxModel.h"

namespace murmel {

// Decoder settings beyond the model files.
struct SphinxDecoderOptions {
    // The passes PocketSphinx runs when an utterance ends, after the quick
    // tree search: a flat-lexicon search over the utterance, and the best
    // path through the word lattice. Each makes the end of an utterance
    // slower and (on average) the words more accurate. The flat pass costs
    // about 45 ms per second of the utterance, all of it after the end of
    // audio; without it utterances can be long enough for speech without
    // pauses (the best path costs about 3 ms per second).
    bool flatPass = false;
    bool bestPath = true;
};

// One PocketSphinx decoder with its model loaded. Not thread-safe: one thread
// uses it at a time.
class SphinxDecoder final : public SpeechDecoder {
public:
    // Loads the model (takes a while); none when PocketSphinx refuses it.
    static std::unique_ptr<SphinxDecoder> load(const SphinxModel& model,
                                               const SphinxDecoderOptions& options = {});
    ~SphinxDecoder() override;

    SphinxDecoder(const SphinxDecoder&) = delete;
    SphinxDecoder& operator=(const SphinxDecoder&) = delete;

    // The sample rate the model expects (16 kHz for the usual models).
    double sampleRate() const override { return sampleRate_; }

    // One utterance: start, any number of `process`, end.
    bool startUtterance() override;
    void process(const std::int16_t* samples, std::size_t count) override;
    // The words of the best path, without silences, noises and sentence
    // marks, and with alternative pronunciations under their plain word.
    // Each word after the first of a recognition has the language model's
    // sentence-break score before it (see RecognizedWord), over the words
    // before it in this utterance or the recognition's earlier ones.
    std::vector<RecognizedWord> endUtterance() override;
    bool isInUtterance() const override { return inUtterance_; }
    void reset() override;

    // Whether the voice-activity detector currently hears speech.
    bool inSpeech() const override;

    // The decoder's estimate of the cepstral mean of what it hears (the
    // colouring of microphone, room and voice), updated at the end of every
    // utterance and kept from one utterance to the next.
    std::vector<float> cepstralMean() const;
    // Continues from this estimate, weighted as a few seconds of audio; false
    // (and nothing changes) when the length is not the model's cepstrum size
    // or a value is not finite. Not during an utterance.
    bool setCepstralMean(const std::vector<float>& mean);

    // Continues from the estimate kept in `store` (if it has one), and keeps
    // the estimate there again after every recognition that changed it.
    void keepAdaptationIn(CepstralMeanStore store);
    void recognitionEnded() override;

    // The best word sequence so far (during an utterance: the quick first-pass
    // guess; after its end: the final one), words separated by single spaces.
    std::string hypothesis() const override;

    struct Handles;
    struct Key {
        explicit Key() = default;
    };
    // Made by `load` only.
    SphinxDecoder(Key, std::unique_ptr<Handles> handles, double sampleRate, double frameRate);

private:
    void finishUtterance();
    // The score of a sentence break between the words so far and `word`,
    // which then becomes the latest word.
    std::optional<double> sentenceBreakBefore(const std::string& word);

    std::unique_ptr<Handles> handles_;
    double sampleRate_;
    double frameRate_;
    bool inUtterance_ = false;
    // Samples given to PocketSphinx since the decoder was made, and the
    // stream frame at which the current utterance began.
    std::uint64_t streamSamples_ = 0;
    long utteranceStartFrame_ = 0;
    std::optional<CepstralMeanStore> store_;
    std::vector<float> savedMean_;
    // The last two words of this recognition, the latest first.
    std::vector<std::string> history_;
};

}  // namespace murmel
