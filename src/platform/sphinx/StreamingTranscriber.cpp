/*
 * Cuts the samples into frames, decodes each one and asks the segmenter whether the utterance ends
 * there. The text of ended utterances collects in `finished_`, the running guess is in `current_`,
 * and the transcript is the two joined. Samples short of a frame wait in `partialFrame_` for the
 * next `feed` or for `finish`.
 */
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

// At 16000 samples a second a frame is 16000 / 100 = 160 samples. The minimum of 1 keeps the loop
// in `feed` moving at rates below 100.
StreamingTranscriber::StreamingTranscriber(SphinxDecoder& decoder, SegmentLimits limits)
    : decoder_(decoder),
      segmenter_(limits),
      frameLength_(std::max<std::size_t>(
          1,
          static_cast<std::size_t>(decoder.sampleRate() / UtteranceSegmenter::kFramesPerSecond))),
      partialFrame_(frameLength_) {}

void StreamingTranscriber::begin() {
    decoder_.endUtterance();
    finished_.clear();
    current_.clear();
    transcript_.clear();
    finishedUtterances_ = 0;
    partialLength_ = 0;
    segmenter_.restart();
    decoder_.startUtterance();
}

bool StreamingTranscriber::feed(const std::int16_t* samples, std::size_t count) {
    bool changed = false;
    std::size_t offset = 0;
    // Fills up the waiting frame first. With frames of 160, 100 waiting and 200 arriving, 60
    // complete the frame and the other 140 wait in turn.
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
        // `frame` stands on the left so that it runs even when `changed` is already true.
        changed = frame(samples + offset) || changed;
    }
    if (offset < count) {
        partialLength_ = count - offset;
        std::copy_n(samples + offset, partialLength_, partialFrame_.begin());
    }
    // After a cut on the last frame no utterance is open, and its text is already in `finished_`;
    // asking again would add it twice.
    if (decoder_.isInUtterance()) {
        current_ = decoder_.hypothesis();
    }
    return updateTranscript() || changed;
}

// One whole frame; true when it ended an utterance and so changed the text.
bool StreamingTranscriber::frame(const std::int16_t* samples) {
    // Opens the next utterance when the frame before ended one.
    decoder_.startUtterance();
    decoder_.process(samples, frameLength_);
    const double energy = UtteranceSegmenter::energyDb(samples, frameLength_);
    if (!segmenter_.frame(decoder_.inSpeech(), energy)) {
        return false;
    }
    endUtterance();
    return updateTranscript();
}

const std::string& StreamingTranscriber::finish() {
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

// The transcript keeps its last text until `begin`.
void StreamingTranscriber::abandon() {
    decoder_.endUtterance();
    partialLength_ = 0;
    segmenter_.restart();
    current_.clear();
}

void StreamingTranscriber::endUtterance() {
    decoder_.endUtterance();
    // Asked after the decoder has ended the utterance, so this is its final text and not the last
    // running guess.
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
