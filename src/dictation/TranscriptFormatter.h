#pragma once

#include <string>

#include "platform/SpeechRecognition.h"

namespace murmel {

// How a transcript is written out.
struct FormatOptions {
    // Sentence ends and commas from the pauses between words. Capitals and
    // spoken punctuation do not depend on it.
    bool automaticPunctuation = true;
};

// Turns the recogniser's bare lower-case words into written text: a capital
// at the start of every sentence, "I" and its contractions, spoken
// punctuation ("comma", "full stop", "new line", … in English), and, with
// automatic punctuation, a full stop (or a question mark after a question's
// opening word) where the speaker paused long enough between sentences, or
// paused a little less and the recogniser's language model finds a sentence
// break likely there, and a comma at a shorter pause.
//
// Partial results are written the same way as the final one: the words of
// finished pieces keep their form as more words arrive, and the speech still
// going on (whose pauses are not known yet) gets its marks once its piece is
// finished. Only the final text ends its last sentence.
class TranscriptFormatter {
public:
    // Measured on the recognition test recordings (flite voices and LibriVox
    // readers, sentences joined by 0.45 to 1 s of room noise): the recogniser
    // reports pauses of at most 0.16 s inside a sentence and of at least
    // 0.76 s between sentences. A sentence ends at a pause halfway between.
    // A pause of about twice the longest inside a sentence ends a sentence
    // too when the model's break score (see RecognizedWord) is at least
    // kLikelyBreak, and is a comma otherwise: a score of 0 or more (a break
    // likelier than the words running on) was found at 10 of the 16 sentence
    // ends and at 1 of the 231 pauses inside sentences.
    static constexpr double kSentencePause = 0.45;
    static constexpr double kCommaPause = 0.3;
    static constexpr double kLikelyBreak = 0.0;

    // `language` is a recognition language identifier such as "en-US"; spoken
    // punctuation is known for English only.
    explicit TranscriptFormatter(const std::string& language, FormatOptions options = {});

    // The text of `result`; `isFinal` ends the last sentence with its mark.
    std::string format(const RecognitionResult& result, bool isFinal) const;

private:
    bool spokenPunctuation_;
    FormatOptions options_;
};

}  // namespace murmel
