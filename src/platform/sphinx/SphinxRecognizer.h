#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/speech/StreamingRecognizer.h"
#include "platform/speech/UtteranceSegmenter.h"
#include "platform/sphinx/SphinxDecoder.h"
#include "platform/sphinx/SphinxModel.h"
#include "platform/sphinx/SphinxModelCheck.h"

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

// The recogniser of one language with PocketSphinx: the streaming recogniser
// over a SphinxDecoder of the language's model.
//
// The decoder adapts to the microphone as it hears it. With a state folder,
// that adaptation is read when the model loads and written back after every
// recognition (on the worker), so a new run starts where the last one ended.
class SphinxRecognizer : public StreamingRecognizer {
public:
    explicit SphinxRecognizer(SphinxModel model, SphinxRecognizerOptions options = {});
};

}  // namespace murmel
