#include "platform/speech/StreamingTranscriber.h"

#include <algorithm>

#include "platform/speech/SpeechDecoder.h"

namespace murmel {
namespace {

void appendWords(std::string& text, const std::string& words) {
    if (words.empty()) {
        return;
    }
    if (!text.empty()) {
        text += ' ';
    }
    text += words;
}

}  // namespace

StreamingTranscriber::StreamingTranscriber(SpeechDecoder& decoder, SegmentLimits limits)
    : decoder_(decoder),
      segmenter_(limits),
      frameLength_(std::max<std::size_t>(
          1,
          static_cast<std::size_t>(decoder.sampleRate() / UtteranceSegmenter::kFramesPerSecond))),
      partialFrame_(frameLength_),
      held_(frameLength_ * segmenter_.lookBehindFrames()),
      heldEnergy_(segmenter_.lookBehindFrames()),
      replay_(held_.size()) {}

void StreamingTranscriber::begin() {
    decoder_.reset();
    finished_.clear();
    pieces_.clear();
    decodedFrames_ = 0;
    utteranceStart_ = 0;
    lastWordEnd_ = 0;
    current_.clear();
    transcript_.clear();
    finishedUtterances_ = 0;
    partialLength_ = 0;
    holding_ = false;
    heldCount_ = 0;
    segmenter_.restart();
    decoder_.startUtterance();
}

bool StreamingTranscriber::feed(const std::int16_t* samples, std::size_t count) {
    bool changed = false;
    std::size_t offset = 0;
    if (partialLength_ > 0) {
        const std::size_t taken = std::min(count, frameLength_ - partialLength_);
        std::copy_n(samples, taken, partialFrame_.begin() + partialLength_);
        partialLength_ += taken;
        offset = taken;
        if (partialLength_ == frameLength_) {
            partialLength_ = 0;
            changed = frame(partialFrame_.data());
        }
    }
    for (; count - offset >= frameLength_; offset += frameLength_) {
        changed = frame(samples + offset) || changed;
    }
    if (offset < count) {
        partialLength_ = count - offset;
        std::copy_n(samples + offset, partialLength_, partialFrame_.begin());
    }
    if (decoder_.isInUtterance()) {
        current_ = decoder_.hypothesis();
    }
    return updateTranscript() || changed;
}

// One whole frame; true when it ended an utterance and so changed the text.
bool StreamingTranscriber::frame(const std::int16_t* samples) {
    const double energy = UtteranceSegmenter::energyDb(samples, frameLength_);
    if (holding_) {
        hold(samples, energy);
        return heldCount_ == heldEnergy_.size() && cutAtQuietestHeldFrame();
    }
    decode(samples, 1);
    if (!segmenter_.frame(decoder_.inSpeech(), energy)) {
        holding_ = segmenter_.nearMaximum() && !heldEnergy_.empty();
        return false;
    }
    endUtterance();
    return updateTranscript();
}

// Whole frames into the decoder, starting an utterance when none runs.
void StreamingTranscriber::decode(const std::int16_t* samples, std::size_t frames) {
    if (!decoder_.isInUtterance()) {
        utteranceStart_ = decodedFrames_;
    }
    decoder_.startUtterance();
    decoder_.process(samples, frames * frameLength_);
    decodedFrames_ += frames;
}

void StreamingTranscriber::hold(const std::int16_t* samples, double energyDb) {
    std::copy_n(samples, frameLength_, held_.begin() + heldCount_ * frameLength_);
    heldEnergy_[heldCount_] = energyDb;
    ++heldCount_;
}

// The held frames up to the quietest stretch end the utterance; the rest
// begin the next one.
bool StreamingTranscriber::cutAtQuietestHeldFrame() {
    // A stretch of a few frames, so that one quiet frame inside a word (the
    // closure before a plosive) does not win over a gap between words.
    constexpr std::size_t kStretch = 5;
    const std::size_t count = heldCount_;
    const std::size_t stretch = std::min(kStretch, count);
    std::size_t cut = count;  // frames that stay in this utterance
    double quietest = 0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += heldEnergy_[i];
        if (i >= stretch) {
            sum -= heldEnergy_[i - stretch];
        }
        if (i + 1 >= stretch && (cut == count || sum < quietest)) {
            quietest = sum;
            cut = i + 1 - stretch / 2;  // after the stretch's middle frame
        }
    }
    decode(held_.data(), cut);
    endUtterance();
    bool changed = updateTranscript();
    // Replayed from the other buffer: frames of the next utterance go
    // through `frame` again and must not overwrite what is being replayed.
    std::swap(held_, replay_);
    for (std::size_t i = cut; i < count; ++i) {
        changed = frame(replay_.data() + i * frameLength_) || changed;
    }
    return changed;
}

// The end of the stream: the held frames belong to the utterance they follow.
void StreamingTranscriber::releaseHeldFrames() {
    if (holding_ && heldCount_ > 0) {
        decode(held_.data(), heldCount_);
    }
    holding_ = false;
    heldCount_ = 0;
}

const std::string& StreamingTranscriber::finish() {
    releaseHeldFrames();
    // Less than a frame at the end of the stream: part of the utterance it
    // follows; after a cut it is too short to hold words.
    if (partialLength_ > 0 && decoder_.isInUtterance()) {
        decoder_.process(partialFrame_.data(), partialLength_);
    }
    partialLength_ = 0;
    if (decoder_.isInUtterance()) {
        endUtterance();
    }
    updateTranscript();
    return transcript_;
}

void StreamingTranscriber::abandon() {
    decoder_.reset();
    partialLength_ = 0;
    holding_ = false;
    heldCount_ = 0;
    segmenter_.restart();
    current_.clear();
}

void StreamingTranscriber::endUtterance() {
    holding_ = false;
    heldCount_ = 0;
    std::vector<RecognizedWord> words = decoder_.endUtterance();
    const std::string text = decoder_.hypothesis();
    appendWords(finished_, text);
    if (!text.empty()) {
        const double start =
            static_cast<double>(utteranceStart_) / UtteranceSegmenter::kFramesPerSecond;
        for (auto& word : words) {
            word.start += start;
            word.end += start;
        }
        const double pause =
            words.empty() ? 0.0 : std::max(0.0, words.front().start - lastWordEnd_);
        if (!words.empty()) {
            lastWordEnd_ = words.back().end;
        }
        pieces_.push_back(RecognizedPiece{text, std::move(words), pause});
    }
    current_.clear();
    segmenter_.restart();
    ++finishedUtterances_;
}

bool StreamingTranscriber::updateTranscript() {
    std::string text = finished_;
    appendWords(text, current_);
    if (text == transcript_) {
        return false;
    }
    transcript_ = std::move(text);
    return true;
}

}  // namespace murmel
