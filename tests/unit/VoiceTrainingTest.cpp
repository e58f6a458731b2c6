// The portable rules of training the recogniser to a voice: the words of a
// read sentence, which recordings adapt and which judge, the checks of a
// recording, word errors and when the adapted model is kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "voice/AdaptationVerdict.h"
#include "voice/RecordingCheck.h"
#include "voice/TrainingText.h"
#include "voice/WaveAudio.h"
#include "voice/WordErrors.h"

namespace murmel {
namespace {

using Words = std::vector<std::string>;

// Words come out in lower case without the punctuation around them. An apostrophe inside a word
// stays, as in "o'clock", while quotation marks at its ends go. A lone "--" gives no word, and
// blank text gives an empty list.
TEST(TrainingTextTest, WordsAreSpelledAsTheDictionarySpellsThem) {
    const struct {
        std::string sentence;
        Words words;
    } cases[] = {
        {"Please send me the report before lunch tomorrow.",
         {"please", "send", "me", "the", "report", "before", "lunch", "tomorrow"}},
        {"The meeting moved to three o'clock.",
         {"the", "meeting", "moved", "to", "three", "o'clock"}},
        {"'Quoted,' she said -- twice!", {"quoted", "she", "said", "twice"}},
        {"  \t ", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wordsOf(c.sentence), c.words) << c.sentence;
    }
}

TEST(TrainingTextTest, SentenceListSkipsBlankAndCommentLinesAndNamesMissingWordsOnce) {
    // A carriage return and the spaces around a line are trimmed, and the last line counts even
    // without a line break.
    EXPECT_EQ(sentencesOf("# comment\nOne line.\r\n\n  Two lines.  \nlast"),
              (Words{"One line.", "Two lines.", "last"}));
    // "The" is found as "the", so case does not matter. "zorb" stands twice in the sentence but is
    // named once, and the missing words keep their order of appearance.
    EXPECT_EQ(wordsMissingFrom({"The cat sat.", "The zorb and the zorb flew."},
                               {"the", "cat", "sat", "and"}),
              (Words{"zorb", "flew"}));
}

// The fifth is rounded up: 7 recordings hold back 2. Past 50 the cap of 40 decides, so 60 hold
// back 20, and a single recording is held back, leaving none to adapt.
TEST(TrainingTextTest, AboutOneInFiveIsHeldBackAndAtMostFortyAdapt) {
    const struct {
        std::size_t count;
        std::size_t adaptation;
        std::size_t heldBack;
    } cases[] = {{50, 40, 10}, {25, 20, 5}, {20, 16, 4}, {7, 5, 2}, {60, 40, 20}, {1, 0, 1}};
    for (const auto& c : cases) {
        const auto split = TrainingSplit::of(c.count);
        EXPECT_EQ(split.adaptation.size(), c.adaptation) << c.count;
        EXPECT_EQ(split.heldBack.size(), c.heldBack) << c.count;
        // Every recording in exactly one part, and the held-back ones spread.
        std::vector<int> seen(c.count);
        // Each index adds one to its own slot, so a recording left out stays at 0 and one in both
        // parts reaches 2; only slots at exactly 1 are counted below.
        for (auto i : split.adaptation)
            ++seen[i];
        for (auto i : split.heldBack)
            ++seen[i];
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(c.count));
    }
    const auto split = TrainingSplit::of(50);
    // Holding back the last ten of 50 would start at index 40, so a first index below 10 shows
    // that they are spread.
    EXPECT_LT(split.heldBack.front(), 10u) << "not all held back from the end";
}

// The count is the smallest number of edits between the two lists. In the last case "the" heard as
// "a" is one, and the added "that" and "down" make three. With nothing heard every read word is an
// error, and with nothing read every heard one.
TEST(WordErrorsTest, CountsSubstitutionsDeletionsAndInsertions) {
    const struct {
        Words read;
        Words heard;
        int errors;
    } cases[] = {
        {{"a", "b", "c"}, {"a", "b", "c"}, 0},
        {{"a", "b", "c"}, {"a", "x", "c"}, 1},
        {{"a", "b", "c"}, {"a", "c"}, 1},
        {{"a", "b", "c"}, {"a", "b", "b", "c"}, 1},
        {{"a", "b", "c"}, {}, 3},
        {{}, {"a", "b"}, 2},
        {{"the", "cat", "sat"}, {"a", "cat", "that", "sat", "down"}, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wordErrors(c.read, c.heard), c.errors);
    }
}

// A sine at 16000 samples per second, with the amplitude in 16-bit sample units. It must not
// exceed 32767, since a larger value would not fit the cast below.
std::vector<std::int16_t> tone(double seconds, double amplitude) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(amplitude * std::sin(i * 0.1));
    }
    return samples;
}

// Loudness and length are judged apart: an amplitude of 300 passes and 20 counts as silence, while
// eight words pass in 3 seconds but not in half a second. A recording without samples is called
// too short, not silent.
TEST(RecordingCheckTest, RefusesSilentClippedAndTooShortRecordingsWithAReason) {
    const struct {
        const char* name;
        std::vector<std::int16_t> samples;
        std::size_t words;
        const char* reasonPart;  // empty: accepted
    } cases[] = {
        {"speech", tone(3.0, 8000), 8, ""},
        {"quiet but audible", tone(3.0, 300), 8, ""},
        {"silence", tone(3.0, 20), 8, "Nothing could be heard"},
        {"clipped", tone(3.0, 32767), 8, "too loud"},
        {"too short", tone(0.5, 8000), 8, "too short"},
        {"empty", {}, 1, "too short"},
    };
    for (const auto& c : cases) {
        const std::string problem = recordingProblem(c.samples, 16000, c.words);
        // Accepted cases need their own comparison, because searching for an empty text succeeds
        // in any string and would hide a refusal.
        if (std::string(c.reasonPart).empty()) {
            EXPECT_EQ(problem, "") << c.name;
        } else {
            EXPECT_NE(problem.find(c.reasonPart), std::string::npos) << c.name << ": " << problem;
        }
    }
}

// The adapted model has to be strictly better: a tie at 5, a tie at 0 and a worse result all keep
// the standard model under the same message. One mistake fewer is told in the singular.
TEST(AdaptationVerdictTest, KeepsTheAdaptedModelOnlyWhenItMakesFewerErrors) {
    const struct {
        int standard;
        int adapted;
        bool keeps;
        const char* message;
    } cases[] = {
        {20, 6, true, "Murmel now makes 14 fewer mistakes on your test sentences"},
        {3, 2, true, "Murmel now makes 1 fewer mistake on your test sentences"},
        {5, 5, false, "Your voice is already recognised well; the standard model was kept"},
        {0, 0, false, "Your voice is already recognised well; the standard model was kept"},
        {4, 7, false, "Your voice is already recognised well; the standard model was kept"},
    };
    for (const auto& c : cases) {
        const AdaptationVerdict verdict{c.standard, c.adapted, 50};
        EXPECT_EQ(verdict.keepsAdapted(), c.keeps);
        EXPECT_EQ(verdict.message(), c.message);
    }
}

// On a tie the earlier candidate wins, so 6 and 6 give "MAP". The best candidate can still lose to
// the standard model's 10 errors, as 11 does. Without candidates the adapted count equals the
// standard one, which keeps the standard model and leaves the method empty.
TEST(AdaptationVerdictTest, ComparesTheFirstCandidateWithTheFewestErrors) {
    const struct {
        std::vector<AdaptationCandidate> candidates;
        int adapted;
        const char* method;
        const char* counts;
    } cases[] = {
        {{{"MAP", 8}, {"MLLR+MAP", 6}},
         6,
         "MLLR+MAP",
         "word errors on 50 held-back words: standard model 10, adapted model 6 (MAP 8, "
         "MLLR+MAP 6)"},
        {{{"MAP", 6}, {"MLLR+MAP", 6}}, 6, "MAP", nullptr},
        {{{"MAP", 12}, {"MLLR+MAP", 11}}, 11, "MLLR+MAP", nullptr},
        {{{"MAP", 7}},
         7,
         "MAP",
         "word errors on 50 held-back words: standard model 10, adapted model 7"},
        {{}, 10, "", nullptr},
    };
    for (const auto& c : cases) {
        const auto verdict = AdaptationVerdict::of(10, 50, c.candidates);
        EXPECT_EQ(verdict.adaptedErrors, c.adapted);
        EXPECT_EQ(verdict.method(), c.method);
        EXPECT_EQ(verdict.keepsAdapted(), c.adapted < 10);
        // A null text means that the case does not look at the wording. The counts list the
        // candidates in brackets only when there is more than one.
        if (c.counts != nullptr) {
            EXPECT_EQ(verdict.counts(), c.counts);
        }
    }
}

// Builds a small WAVE file in memory. The sizes in it always agree with its contents, so a test
// makes a damaged file by leaving out the format or cutting the result.
std::string wave(std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                 std::uint16_t bits, const std::string& data, bool withFormat = true) {
    // Numbers in a WAVE file have their lowest byte first: 16 becomes the bytes 16, 0, 0, 0.
    const auto u32 = [](std::uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    const auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // The two derived fields are bytes per second and bytes per frame: 16000 Hz, one channel and
    // 16 bits give 32000 and 2.
    std::string fmt = u16(format) + u16(channels) + u32(rate) + u32(rate * channels * bits / 8) +
                      u16(channels * bits / 8) + u16(bits);
    std::string body = "WAVE";
    if (withFormat)
        body += "fmt " + u32(16) + fmt;
    body += "LIST" + u32(3) + "abc" + std::string(1, '\0');  // an odd chunk, padded
    body += "data" + u32(static_cast<std::uint32_t>(data.size())) + data;
    // The outer size counts everything after itself, "WAVE" included.
    return "RIFF" + u32(static_cast<std::uint32_t>(body.size())) + body;
}

TEST(WaveAudioTest, ReadsSixteenBitIntegerSamplesAndNamesWhatIsWrong) {
    // The length of 4 is needed because the second byte is zero and would otherwise end the
    // string. Lowest byte first, 01 00 reads as 1 and ff ff as -1.
    const auto ok = WaveAudio::parse(wave(1, 1, 16000, 16, std::string("\x01\x00\xff\xff", 4)));
    EXPECT_EQ(ok.problem, "");
    EXPECT_EQ(ok.sampleRate, 16000);
    EXPECT_EQ(ok.channels, 1);
    EXPECT_EQ(ok.samples, (std::vector<std::int16_t>{1, -1}));
    // The whole file of the last case has 60 bytes. Cut at 46 it ends inside the "LIST" chunk, two
    // bytes into its three, before the samples begin.
    const struct {
        std::string bytes;
        const char* problem;
    } cases[] = {
        {"not a wave at all", "not a WAVE file"},
        {wave(3, 1, 16000, 32, "abcd"), "the samples are not 16-bit integers"},
        {wave(1, 1, 16000, 16, "abcd", false), "the WAVE file has no format before its samples"},
        {wave(1, 1, 16000, 16, "abcd").substr(0, 46), "the WAVE file is cut short"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WaveAudio::parse(c.bytes).problem, c.problem);
    }
}

}  // namespace
}  // namespace murmel
