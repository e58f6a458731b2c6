#include "platform/sphinx/StreamingTranscriber.h"

#include <algorithm>

#include "platform/sphinx/SphinxDecoder.h"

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

StreamingTranscriber::StreamingTranscriber(SphinxDecoder& decoder, SegmentLimits limits)
    : decoder_(decoder),
      segmenter_(limits),
      frameLength_(std::max<std::size_t>(
          1,
          static_cast<std::size_t>(decoder.sampleRate() / UtteranceSegmenter::kFramesPerSecond))) {}

void StreamingTranscriber::begin() {
    decoder_.endUtterance();
    finished_.clear();
    current_.clear();
    transcript_.clear();
    finishedUtterances_ = 0;
    segmenter_.restart();
    decoder_.startUtterance();
}

bool StreamingTranscriber::feed(const std::int16_t* samples, std::size_t count, bool mayCut) {
    bool changed = false;
    // Frame by frame, so an utterance ends exactly where the segmenter says.
    for (std::size_t offset = 0; offset < count; offset += frameLength_) {
        const std::size_t length = std::min(frameLength_, count - offset);
        decoder_.startUtterance();
        decoder_.process(samples + offset, length);
        const double energy = UtteranceSegmenter::energyDb(samples + offset, length);
        if (segmenter_.frame(decoder_.inSpeech(), energy) && mayCut) {
            endUtterance();
            changed = updateTranscript() || changed;
        }
    }
    if (decoder_.isInUtterance()) {
        current_ = decoder_.hypothesis();
    }
    return updateTranscript() || changed;
}

const std::string& StreamingTranscriber::finish() {
    if (decoder_.isInUtterance()) {
        endUtterance();
    }
    updateTranscript();
    return transcript_;
}

void StreamingTranscriber::abandon() {
    decoder_.endUtterance();
    segmenter_.restart();
    current_.clear();
}

void StreamingTranscriber::endUtterance() {
    decoder_.endUtterance();
    appendWords(finished_, decoder_.hypothesis());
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
