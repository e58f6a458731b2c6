// Automatic punctuation measured on real recognition: sentences spoken by
// flite and read by LibriVox readers, joined by the pauses a speaker leaves
// between sentences, recognised with the Debian model. Every pause between two
// recognised words is sorted by whether a sentence ends there; the formatter's
// sentence-end rule is then scored by precision and recall.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dictation/TranscriptFormatter.h"
#include "platform/SphinxTestAudio.h"
#include "platform/speech/StreamingTranscriber.h"
#include "platform/sphinx/SphinxDecoder.h"
#include "platform/sphinx/SphinxModel.h"
#include "platform/xdg/XdgFolders.h"

namespace murmel {
namespace {

constexpr double kRate = 16000.0;

// Sentences joined into one dictation, with where each one's audio lies.
struct Dictation {
    std::vector<float> audio;
    std::vector<double> sentenceEnds;  // seconds: the middle of each pause after a sentence
};

// One pause between two recognised words.
struct Gap {
    double pause = 0;
    std::optional<double> sentenceBreak;
    bool endsSentence = false;
};

std::vector<std::int16_t> toSamples(const std::vector<float>& audio) {
    std::vector<std::int16_t> samples(audio.size());
    std::transform(audio.begin(), audio.end(), samples.begin(),
                   [](float x) { return std::int16_t(std::lrint(x * 32767.0f)); });
    return samples;
}

void append(Dictation& dictation, const std::vector<float>& sentence, double pauseAfter,
            std::mt19937& random) {
    dictation.audio.insert(dictation.audio.end(), sentence.begin(), sentence.end());
    const double end = dictation.audio.size() / kRate;
    sphinxtest::appendNoise(dictation.audio, pauseAfter, random);
    dictation.sentenceEnds.push_back(end + pauseAfter / 2);
}

class SphinxPunctuationTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto model = SphinxModels::find(
            "en-US", SphinxModelLocations::in(XdgFolders::fromEnvironment().speechModels()));
        ASSERT_TRUE(model);
        decoder_ = SphinxDecoder::load(*model);
        ASSERT_TRUE(decoder_);
        transcriber_.emplace(*decoder_);
        // The decoder adapts to the channel over its first sentence.
        recognise(sphinxtest::readRaw(sphinxtest::kTestData / "goforward.raw"));
    }

    std::vector<RecognizedPiece> recognise(const std::vector<float>& audio) {
        const auto samples = toSamples(audio);
        transcriber_->begin();
        transcriber_->feed(samples.data(), samples.size());
        transcriber_->finish();
        decoder_->recognitionEnded();
        return transcriber_->pieces();
    }

    // Every pause between recognised words; a word belongs to the sentence
    // whose stretch of audio holds its middle.
    std::vector<Gap> gaps(const Dictation& dictation) {
        const auto sentenceOf = [&](const RecognizedWord& word) {
            const double middle = (word.start + word.end) / 2;
            return std::upper_bound(dictation.sentenceEnds.begin(), dictation.sentenceEnds.end(),
                                    middle) -
                   dictation.sentenceEnds.begin();
        };
        std::vector<Gap> found;
        const RecognizedWord* previous = nullptr;
        for (const auto& piece : recognise(dictation.audio)) {
            for (const auto& word : piece.words) {
                if (previous != nullptr) {
                    found.push_back({word.start - previous->end, word.sentenceBreak,
                                     sentenceOf(word) != sentenceOf(*previous)});
                }
                previous = &word;
            }
        }
        return found;
    }

    std::unique_ptr<SphinxDecoder> decoder_;
    std::optional<StreamingTranscriber> transcriber_;
};

struct Score {
    int truePositives = 0;
    int falsePositives = 0;
    int falseNegatives = 0;
    double precision() const {
        return truePositives + falsePositives == 0
                   ? 1.0
                   : double(truePositives) / (truePositives + falsePositives);
    }
    double recall() const {
        return truePositives + falseNegatives == 0
                   ? 1.0
                   : double(truePositives) / (truePositives + falseNegatives);
    }
};

// Scores a sentence end at every pause of at least `threshold`, or, with
// `likelyBreak`, also at a pause of at least the comma pause where the model's
// break score reaches it (the formatter's rule).
Score score(const std::vector<Gap>& gaps, double threshold,
            std::optional<double> likelyBreak = std::nullopt) {
    Score result;
    for (const Gap& gap : gaps) {
        const bool modelEnds = likelyBreak && gap.sentenceBreak &&
                               gap.pause >= TranscriptFormatter::kCommaPause &&
                               *gap.sentenceBreak >= *likelyBreak;
        const bool predicted = gap.pause >= threshold || modelEnds;
        result.truePositives += predicted && gap.endsSentence;
        result.falsePositives += predicted && !gap.endsSentence;
        result.falseNegatives += !predicted && gap.endsSentence;
    }
    return result;
}

void report(const char* name, const std::vector<Gap>& gaps) {
    double longestInside = 0;
    double shortestBetween = 1e9;
    for (const Gap& gap : gaps) {
        if (gap.endsSentence) {
            shortestBetween = std::min(shortestBetween, gap.pause);
        } else {
            longestInside = std::max(longestInside, gap.pause);
        }
    }
    std::printf("%s: %zu pauses; longest inside a sentence %.2f s, shortest between %.2f s\n", name,
                gaps.size(), longestInside, shortestBetween);
    // The language model's sentence-break score alone, whatever the pause.
    for (double threshold : {-1.0, TranscriptFormatter::kLikelyBreak, 1.0}) {
        int ends = 0;
        int endsFound = 0;
        int inside = 0;
        int insideFound = 0;
        for (const Gap& gap : gaps) {
            const bool found = gap.sentenceBreak && *gap.sentenceBreak >= threshold;
            (gap.endsSentence ? ends : inside) += 1;
            (gap.endsSentence ? endsFound : insideFound) += found;
        }
        std::printf(
            "  model break score >= %.1f at %d of %d sentence ends, %d of %d other pauses\n",
            threshold, endsFound, ends, insideFound, inside);
    }
    for (double threshold : {0.2, 0.3, TranscriptFormatter::kSentencePause, 0.6, 0.8}) {
        const Score s = score(gaps, threshold);
        std::printf("  sentence end at >= %.2f s: precision %.2f recall %.2f\n", threshold,
                    s.precision(), s.recall());
    }
    const Score rule =
        score(gaps, TranscriptFormatter::kSentencePause, TranscriptFormatter::kLikelyBreak);
    std::printf("  the formatter's rule: precision %.2f recall %.2f\n", rule.precision(),
                rule.recall());
}

TEST_F(SphinxPunctuationTest, SentenceEndsFromPausesReachPrecisionAndRecall) {
    std::mt19937 random(11);
    // The pauses speakers leave between dictated sentences.
    std::uniform_real_distribution<double> pause(0.45, 1.0);

    std::vector<Gap> synthesized;
    const auto sentences = sphinxtest::readLines(sphinxtest::sentencesFile());
    const char* voices[] = {"slt", "rms", "awb"};
    for (std::size_t start = 0; start + 4 <= 16 && start + 4 <= sentences.size(); start += 4) {
        Dictation dictation;
        sphinxtest::appendNoise(dictation.audio, 0.3, random);
        for (std::size_t i = start; i < start + 4; ++i) {
            const auto spoken = sphinxtest::speak(sentences[i], voices[(start / 4) % 3]);
            ASSERT_TRUE(spoken) << "flite is needed";
            append(dictation, *spoken, pause(random), random);
        }
        const auto found = gaps(dictation);
        synthesized.insert(synthesized.end(), found.begin(), found.end());
    }

    Dictation read;
    for (const auto& recording : sphinxtest::librivoxRecordings()) {
        append(read, recording.audio, pause(random), random);
    }
    const std::vector<Gap> librivox = gaps(read);

    report("flite", synthesized);
    report("librivox", librivox);
    for (const auto& [name, found] : {std::pair{"flite", synthesized}, {"librivox", librivox}}) {
        const Score s =
            score(found, TranscriptFormatter::kSentencePause, TranscriptFormatter::kLikelyBreak);
        EXPECT_GE(s.precision(), 0.8) << name;
        EXPECT_GE(s.recall(), 0.8) << name;
        const auto scored = std::count_if(found.begin(), found.end(),
                                          [](const Gap& gap) { return gap.sentenceBreak; });
        EXPECT_GE(double(scored), 0.9 * double(found.size())) << name << ": the model scores words";
    }
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
