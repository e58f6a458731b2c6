/*
 * Sets up the streaming recogniser with a loader that makes its decoder: the model check first,
 * then the load, then the store for the microphone adaptation.
 */
#include "platform/sphinx/SphinxRecognizer.h"

#include "log/Log.h"
#include "platform/sphinx/CepstralMeanStore.h"

namespace murmel {
namespace {

StreamingRecognizer::DecoderLoader loaderOf(SphinxModel model, SphinxRecognizerOptions options) {
    return [model = std::move(model),
            options = std::move(options)]() -> std::unique_ptr<SpeechDecoder> {
        // Only the verdict `broken` stops the load; with another verdict, or no check at all, it
        // goes on.
        if (options.modelCheck && options.modelCheck->check(model, options.decoder) ==
                                      SphinxModelCheck::Verdict::broken) {
            return nullptr;
        }
        if (!model.voice.empty()) {
            // (A voice that then does not load is logged, and left out.)
            Log::info("speech model " + model.identifier + " loads with the trained voice");
        }
        auto decoder = SphinxDecoder::load(model, options.decoder);
        if (decoder && !options.stateFolder.empty()) {
            decoder->keepAdaptationIn(CepstralMeanStore(options.stateFolder, model.identifier));
        }
        return decoder;
    };
}

}  // namespace

// `model` and `options` are copied into the loader, not moved: the other arguments read them too,
// and the order of evaluation is not fixed.
SphinxRecognizer::SphinxRecognizer(SphinxModel model, SphinxRecognizerOptions options)
    : StreamingRecognizer(model.identifier, loaderOf(model, options), options.segments) {}

}  // namespace murmel
