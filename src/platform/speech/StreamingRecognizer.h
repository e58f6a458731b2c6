#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/SpeechRecognition.h"
#include "platform/speech/SpeechDecoder.h"
#include "platform/speech/UtteranceSegmenter.h"

namespace murmel {

// The recogniser of one language over any engine's decoder: the decoder is
// loaded once on the recogniser's own worker thread right after construction
// and kept for every recognition that follows. Recognitions run one after
// another on that thread, each fed from its request's ring and cut into
// utterances by a StreamingTranscriber; results go to the handler on the
// worker thread, in order: a partial result whenever the transcript changes,
// then exactly one final result after the end of audio (none once
// cancelled). Every result carries the utterances finished so far.
//
// Dropping the recogniser never waits: the worker finishes the recognitions
// already started and then ends by itself.
class StreamingRecognizer : public SpeechRecognizer {
public:
    // Loads (and checks) the engine's model on the worker; none when it
    // cannot be used.
    using DecoderLoader = std::function<std::unique_ptr<SpeechDecoder>()>;

    StreamingRecognizer(std::string identifier, DecoderLoader load, SegmentLimits segments = {});
    ~StreamingRecognizer() override;

    StreamingRecognizer(const StreamingRecognizer&) = delete;
    StreamingRecognizer& operator=(const StreamingRecognizer&) = delete;

    // False once the model turned out not to load; true while it loads.
    bool isAvailable() const override;
    // Called on the worker thread, or at once when the model has loaded.
    void whenLoaded(std::function<void(bool available)> onLoaded) override;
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
