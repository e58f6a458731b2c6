#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/SpeechRecognition.h"
#include "platform/sphinx/SphinxDecoder.h"
#include "platform/sphinx/SphinxModel.h"
#include "platform/sphinx/SphinxModelCheck.h"
#include "platform/sphinx/UtteranceSegmenter.h"

namespace murmel {

struct SphinxRecognizerOptions {
    SphinxDecoderOptions decoder;
    SegmentLimits segments;
    // Where the decoder's adaptation to the microphone is kept from one run
    // to the next (see CepstralMeanStore); empty: every run starts from the
    // model's defaults.
    std::filesystem::path stateFolder;
    // Loads the model in a child process first and gives up on it there when
    // it is broken (see SphinxModelCheck); none: loaded straight away. When
    // no child can be started, the model is loaded straight away too.
    std::shared_ptr<SphinxModelCheck> modelCheck;
};

// The recogniser of one language: one decoder, loaded once on the
// recogniser's own worker thread right after construction and kept for every
// recognition that follows. Recognitions run one after another on that
// thread, each fed from its request's ring; results go to the handler on the
// worker thread, in order: a partial result whenever the transcript changes,
// then exactly one final result after the end of audio (none once cancelled).
//
// The decoder adapts to the microphone as it hears it. With a state folder,
// that adaptation is read when the model loads and written back after every
// recognition (on the worker), so a new run starts where the last one ended.
//
// Dropping the recogniser never waits: the worker finishes the recognitions
// already started and then ends by itself.
class SphinxRecognizer : public SpeechRecognizer {
public:
    explicit SphinxRecognizer(SphinxModel model, SphinxRecognizerOptions options = {});
    ~SphinxRecognizer() override;

    SphinxRecognizer(const SphinxRecognizer&) = delete;
    SphinxRecognizer& operator=(const SphinxRecognizer&) = delete;

    // False once the model turned out not to load; true while it loads.
    bool isAvailable() const override;
    std::string localeIdentifier() const override;
    std::shared_ptr<RecognitionRequest> makeRequest() override;
    std::unique_ptr<RecognitionTask> startTask(std::shared_ptr<RecognitionRequest> request,
                                               ResultHandler onResult) override;

    // Whether the model has finished loading (successfully or not).
    bool hasLoaded() const;

private:
    class Worker;
    std::shared_ptr<Worker> worker_;
};

}  // namespace murmel
