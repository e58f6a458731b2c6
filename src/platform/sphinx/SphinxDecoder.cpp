#include "platform/sphinx/SphinxDecoder.h"

#include <algorithm>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

#include <cmath>
#include <mutex>
#include <string>
#include <utility>

#include "log/Log.h"

namespace murmel {
namespace {

// PocketSphinx writes its diagnostics to stderr by default. The switch is
// process-wide, so it is turned off once here instead of per decoder with
// "-logfn" (which reopens a shared file while other decoders may log).
void silenceLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

// The live cepstral mean normalisation; none when the model normalises
// nothing.
cmn_t* cepstralMeanState(ps_decoder_t* decoder) {
    feat_t* features = ps_get_feat(decoder);
    return features ? features->cmn_struct : nullptr;
}

// Silences, noises ("++NOISE++", "[NOISE]") and the sentence marks are no
// words of the text.
bool isWord(const std::string& text) {
    return !text.empty() && text.front() != '<' && text.front() != '[' && text.rfind("++", 0) != 0;
}

// "read(2)", an alternative pronunciation, is the word "read".
std::string plainWord(const std::string& text) {
    const auto open = text.find('(');
    return open != std::string::npos && open > 0 && text.back() == ')' ? text.substr(0, open)
                                                                       : text;
}

// The natural log of the language model's chance of `word` after `history`
// (the nearest word first); none when the decoder searches without an n-gram
// model or the model does not know the word.
std::optional<double> logChance(ps_decoder_t* decoder, const std::string& word,
                                const std::vector<std::string>& history) {
    ngram_model_t* model = ps_get_lm(decoder, ps_get_search(decoder));
    if (model == nullptr) {
        return std::nullopt;
    }
    // A word the model does not know has no meaningful chance.
    const int32 id = ngram_wid(model, word.c_str());
    if (id == NGRAM_INVALID_WID || id == ngram_unknown_wid(model)) {
        return std::nullopt;
    }
    std::vector<const char*> words{word.c_str()};
    for (const std::string& previous : history) {
        words.push_back(previous.c_str());
    }
    const int32 chance = ngram_prob(model, words.data(), static_cast<int32>(words.size()));
    return logmath_log_to_ln(ps_get_logmath(decoder), chance);
}

}  // namespace

struct SphinxDecoder::Handles {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;

    ~Handles() {
        if (decoder) {
            ps_free(decoder);
        }
        if (config) {
            cmd_ln_free_r(config);
        }
    }
};

std::unique_ptr<SphinxDecoder> SphinxDecoder::load(const SphinxModel& model,
                                                   const SphinxDecoderOptions& options) {
    silenceLibrary();
    auto handles = std::make_unique<Handles>();
    const std::string acoustic = model.acousticModel.string();
    const std::string language = model.languageModel.string();
    const std::string dictionary = model.dictionary.string();
    handles->config = cmd_ln_init(nullptr, ps_args(), TRUE,                      //
                                  "-hmm", acoustic.c_str(),                      //
                                  "-lm", language.c_str(),                       //
                                  "-dict", dictionary.c_str(),                   //
                                  "-fwdflat", options.flatPass ? "yes" : "no",   //
                                  "-bestpath", options.bestPath ? "yes" : "no",  //
                                  nullptr);
    if (!handles->config) {
        return nullptr;
    }
    if (!model.voice.empty()) {
        // The speaker's parts replace the acoustic model's own.
        for (const auto& [option, part] :
             {std::pair{"-mean", "means"}, std::pair{"-var", "variances"},
              std::pair{"-tmat", "transition_matrices"}, std::pair{"-sendump", "sendump"}}) {
            cmd_ln_set_str_r(handles->config, option, (model.voice / part).c_str());
        }
    }
    handles->decoder = ps_init(handles->config);
    if (!handles->decoder) {
        if (!model.voice.empty()) {
            Log::warning("The trained voice in " + model.voice.string() +
                         " does not load; the standard model is used");
            SphinxModel standard = model;
            standard.voice.clear();
            return load(standard, options);
        }
        return nullptr;
    }
    const double sampleRate = cmd_ln_float32_r(handles->config, "-samprate");
    const double frameRate = cmd_ln_int32_r(handles->config, "-frate");
    return std::make_unique<SphinxDecoder>(Key(), std::move(handles), sampleRate,
                                           frameRate > 0 ? frameRate : 100.0);
}

SphinxDecoder::SphinxDecoder(Key, std::unique_ptr<Handles> handles, double sampleRate,
                             double frameRate)
    : handles_(std::move(handles)), sampleRate_(sampleRate), frameRate_(frameRate) {}

SphinxDecoder::~SphinxDecoder() {
    if (inUtterance_) {
        ps_end_utt(handles_->decoder);
    }
}

bool SphinxDecoder::startUtterance() {
    if (inUtterance_) {
        return true;
    }
    inUtterance_ = ps_start_utt(handles_->decoder) == 0;
    // PocketSphinx counts segment frames from the start of its stream (when
    // the decoder was made), not from the utterance's start.
    utteranceStartFrame_ = static_cast<long>(streamSamples_ * frameRate_ / sampleRate_ + 0.5);
    return inUtterance_;
}

void SphinxDecoder::process(const std::int16_t* samples, std::size_t count) {
    if (inUtterance_ && count > 0) {
        ps_process_raw(handles_->decoder, samples, count, FALSE, FALSE);
        streamSamples_ += count;
    }
}

std::vector<RecognizedWord> SphinxDecoder::endUtterance() {
    if (!inUtterance_) {
        return {};
    }
    finishUtterance();
    std::vector<RecognizedWord> words;
    for (ps_seg_t* seg = ps_seg_iter(handles_->decoder); seg != nullptr; seg = ps_seg_next(seg)) {
        const char* text = ps_seg_word(seg);
        if (text == nullptr || !isWord(text)) {
            continue;
        }
        int first = 0;
        int last = 0;
        ps_seg_frames(seg, &first, &last);
        const auto seconds = [&](long frame) {
            return static_cast<double>(std::max(0L, frame - utteranceStartFrame_)) / frameRate_;
        };
        RecognizedWord word{plainWord(text), seconds(first), seconds(last + 1L), std::nullopt};
        word.sentenceBreak = sentenceBreakBefore(word.text);
        words.push_back(std::move(word));
    }
    return words;
}

std::optional<double> SphinxDecoder::sentenceBreakBefore(const std::string& word) {
    std::optional<double> score;
    if (!history_.empty()) {
        const auto end = logChance(handles_->decoder, "</s>", history_);
        const auto opening = logChance(handles_->decoder, word, {"<s>"});
        const auto runningOn = logChance(handles_->decoder, word, history_);
        if (end && opening && runningOn) {
            score = *end + *opening - *runningOn;
        }
    }
    history_.insert(history_.begin(), word);
    history_.resize(std::min<std::size_t>(history_.size(), 2));
    return score;
}

void SphinxDecoder::reset() {
    finishUtterance();
}

void SphinxDecoder::finishUtterance() {
    if (inUtterance_) {
        ps_end_utt(handles_->decoder);
        inUtterance_ = false;
        // PocketSphinx leaves the estimate as it was after a decoder's first
        // utterance (that one starts in batch mode and only switches to live
        // mode on its first audio). Updating it again is harmless otherwise:
        // the estimate is the running sum over its frame count.
        if (cmn_t* cmn = cepstralMeanState(handles_->decoder)) {
            cmn_live_update(cmn);
        }
    }
}

std::vector<float> SphinxDecoder::cepstralMean() const {
    cmn_t* cmn = cepstralMeanState(handles_->decoder);
    if (!cmn) {
        return {};
    }
    std::vector<mfcc_t> mean(static_cast<std::size_t>(cmn->veclen));
    cmn_live_get(cmn, mean.data());
    return {mean.begin(), mean.end()};
}

bool SphinxDecoder::setCepstralMean(const std::vector<float>& mean) {
    cmn_t* cmn = cepstralMeanState(handles_->decoder);
    if (inUtterance_ || !cmn || mean.size() != static_cast<std::size_t>(cmn->veclen)) {
        return false;
    }
    for (float value : mean) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    const std::vector<mfcc_t> values(mean.begin(), mean.end());
    cmn_live_set(cmn, values.data());
    return true;
}

void SphinxDecoder::keepAdaptationIn(CepstralMeanStore store) {
    store_.emplace(std::move(store));
    const std::size_t size = cepstralMean().size();
    if (auto mean = store_->load(size); mean && setCepstralMean(*mean)) {
        savedMean_ = std::move(*mean);
    }
}

void SphinxDecoder::recognitionEnded() {
    history_.clear();
    if (!store_) {
        return;
    }
    auto mean = cepstralMean();
    if (mean.empty() || mean == savedMean_) {
        return;
    }
    if (store_->save(mean)) {
        savedMean_ = std::move(mean);
    }
}

bool SphinxDecoder::inSpeech() const {
    return ps_get_in_speech(handles_->decoder) != 0;
}

std::string SphinxDecoder::hypothesis() const {
    const char* text = ps_get_hyp(handles_->decoder, nullptr);
    return text ? text : "";
}

}  // namespace murmel
