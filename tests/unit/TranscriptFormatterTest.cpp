/*
 * Checks the formatter that turns recognised words and pauses into written text with capitals and
 * punctuation. A short script string is turned into a recognition result with made-up word
 * timings, so no audio or recogniser is needed. Table tests pass such results through one
 * formatter as final text and compare the output exactly. The last test instead replays growing
 * partial results and requires the text of finished words to stay an unchanged prefix of
 * everything shown later.
 */
#include "dictation/TranscriptFormatter.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace murmel {
namespace {

// A recognition result from a script of words: "/0.6" is a pause of 0.6 s
// before the next word ("/0.35^1.5": and the language model's sentence-break
// score 1.5 before it; none otherwise), and a pause of 0.2 s or more starts a new piece (as
// the recogniser cuts them); words after "|" are the guess for the speech
// still going on. Words last 0.3 s, with 0.05 s between them.
RecognitionResult script(const std::string& text) {
    RecognitionResult result;
    std::istringstream in(text);
    double time = 0;
    double pause = 0;
    // Pause and score wait here for the next finished word, which uses and clears them. A pause
    // written just before "|" is therefore dropped: guessed words have no timing.
    std::optional<double> sentenceBreak;
    bool guessing = false;
    for (std::string token; in >> token;) {
        if (token == "|") {
            guessing = true;
            continue;
        }
        if (token[0] == '/') {
            const auto score = token.find('^');
            // Without '^', score is npos and score - 1 is still a huge count, which substr clips
            // to the end of the token. For "/0.35^1.5", score is 5, so four characters give
            // "0.35".
            pause = std::stod(token.substr(1, score - 1));
            if (score != std::string::npos) {
                sentenceBreak = std::stod(token.substr(score + 1));
            }
            continue;
        }
        // The text holds finished and guessed words alike, while the pieces below get only
        // finished ones; the partial-results test relies on this difference.
        result.text += (result.text.empty() ? "" : " ") + token;
        if (guessing) {
            continue;
        }
        const double gap = pause > 0 ? pause : 0.05;
        if (result.pieces.empty() || pause >= 0.2) {
            // The piece carries the pause exactly as parsed, whereas subtracting word times could
            // miss a threshold such as 0.45 by a rounding error. The first piece has 0.4 whatever
            // the script says.
            result.pieces.push_back({"", {}, result.pieces.empty() ? 0.4 : gap});
        }
        // Taken only after the push_back above, which may move the pieces in memory.
        RecognizedPiece& piece = result.pieces.back();
        // A time of 0 means no word has been placed yet. In "one /0.45 two", "one" runs from 0.4
        // to 0.7 and "two" from 1.15 to 1.45.
        const double start = time == 0 ? 0.4 : time + gap;
        piece.words.push_back({token, start, start + 0.3, sentenceBreak});
        piece.text += (piece.text.empty() ? "" : " ") + token;
        time = start + 0.3;
        pause = 0;
        sentenceBreak.reset();
    }
    return result;
}

struct Case {
    const char* name;
    const char* words;
    const char* expected;
};

void expectFormatted(const std::vector<Case>& cases, const TranscriptFormatter& formatter) {
    for (const Case& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all failing cases by
        // name.
        EXPECT_EQ(formatter.format(script(c.words), /*isFinal=*/true), c.expected) << c.name;
    }
}

TEST(TranscriptFormatterTest, PausesCapitalsAndQuestions) {
    // The cases pin both sides of the limits: 0.45 s ends a sentence even with a score of -5, 0.44
    // s without a score gives a comma, and 0.22 s gives nothing even with a score of 3. In between
    // the score decides, and 0 is already enough for a break.
    expectFormatted(
        {
            {"one sentence", "hello world", "Hello world."},
            {"a long pause ends a sentence", "hello world /0.6 this is a test",
             "Hello world. This is a test."},
            {"at the threshold", "one /0.45 two", "One. Two."},
            {"below the threshold", "one /0.44 two", "One, two."},
            {"a shorter pause is a comma", "after dinner /0.33 we went home",
             "After dinner, we went home."},
            {"a piece cut at a short pause is nothing", "we went /0.22 home", "We went home."},
            {"the model finds a break at a middle pause", "i am done /0.35^1.5 we left",
             "I am done. We left."},
            {"at the model's threshold", "i am done /0.3^0 can you come",
             "I am done. Can you come?"},
            {"the model finds the words run on", "after dinner /0.44^-0.1 we went home",
             "After dinner, we went home."},
            {"a long pause ends a sentence whatever the model",
             "hello world /0.6^-5 this is a test", "Hello world. This is a test."},
            {"a likely break at a short pause is nothing", "we went /0.22^3 home", "We went home."},
            {"I and its forms", "yesterday i said i'm sure i'll come and i've i'd",
             "Yesterday I said I'm sure I'll come and I've I'd."},
            {"an auxiliary opens a question", "can you call me back /0.7 thanks",
             "Can you call me back? Thanks."},
            {"a question word with an auxiliary", "when is the meeting /0.5 where are you",
             "When is the meeting? Where are you?"},
            {"how many", "how many people came", "How many people came?"},
            {"a question word opening a statement", "when i got home i slept",
             "When I got home I slept."},
            {"an imperative is no question", "do the dishes", "Do the dishes."},
            {"recogniser capitals are lowered", "HELLO World", "Hello world."},
            {"nothing", "", ""},
        },
        TranscriptFormatter("en-US"));
}

TEST(TranscriptFormatterTest, SpokenPunctuation) {
    // Command words become marks unless their neighbours show an ordinary noun, as in "the period
    // of" or "a dash of". A spoken mark replaces the one a pause or the end would add, so "hello
    // /0.5 period /0.5 next one" has a single period. No period is added before a new line or
    // after a closing quote.
    expectFormatted(
        {
            {"in the middle", "hello comma world", "Hello, world."},
            {"at the end", "is it ready question mark", "Is it ready?"},
            {"period at the end is the only mark", "that is all period", "That is all."},
            {"full stop then a new sentence", "stop here full stop next one",
             "Stop here. Next one."},
            {"pauses around a command add nothing", "hello /0.5 period /0.5 next one",
             "Hello. Next one."},
            {"at the start", "comma and then more", ", and then more."},
            {"new paragraph at the start", "new paragraph the end", "\n\nThe end."},
            {"new line", "dear anna new line thank you", "Dear anna\nThank you."},
            {"exclamation", "wow exclamation mark great exclamation point", "Wow! Great!"},
            {"colon and semicolons", "note colon red semicolon green semi colon blue",
             "Note: red; green; blue."},
            {"quotes", "he said open quote yes close quote", "He said \"yes\""},
            {"dash", "wait dash no", "Wait - no."},
            {"a word after a determiner", "the period of time was short",
             "The period of time was short."},
            {"a word before of", "add a dash of salt", "Add a dash of salt."},
            {"a noun after this", "this comma is wrong", "This comma is wrong."},
        },
        TranscriptFormatter("en-GB"));
}

TEST(TranscriptFormatterTest, OptionsAndLanguages) {
    // With the option off, the closing period goes too, but a spoken period still capitalises the
    // next word.
    expectFormatted(
        {
            {"no marks from pauses", "hello world /0.6 this is /0.35 a test",
             "Hello world this is a test"},
            {"spoken ones stay", "hello period this is comma a test", "Hello. This is, a test"},
            {"I stays", "i know", "I know"},
        },
        TranscriptFormatter("en-US", FormatOptions{false}));
    // In German, pauses still make sentences, but "komma" stays a word and "wie geht es" gets no
    // question mark.
    expectFormatted(
        {
            {"no spoken commands", "hallo komma welt /0.6 wie geht es",
             "Hallo komma welt. Wie geht es."},
        },
        TranscriptFormatter("de-DE"));
}

// The caption shows partial results; a word that was written one way keeps
// its form as more words arrive, up to the final text.
TEST(TranscriptFormatterTest, PartialResultsKeepTheFormOfFinishedWords) {
    const TranscriptFormatter formatter("en-US");
    const std::vector<std::string> steps = {
        "| can",
        "| can you",
        "can you /0.3 | call",
        "can you /0.3 call me back",
        "can you /0.3 call me back /0.8 | i",
        "can you /0.3 call me back /0.8 i think comma",
        "can you /0.3 call me back /0.8 i think comma | so",
        "can you /0.3 call me back /0.8 i think comma so",
    };
    std::vector<std::string> partials;
    std::vector<std::string> finishedParts;
    for (const std::string& step : steps) {
        const RecognitionResult result = script(step);
        partials.push_back(formatter.format(result, false));
        // A copy without the guess: its text is rebuilt from the pieces, giving the part that
        // later results must not change.
        RecognitionResult finishedOnly = result;
        finishedOnly.text.clear();
        for (const auto& piece : result.pieces) {
            finishedOnly.text += (finishedOnly.text.empty() ? "" : " ") + piece.text;
        }
        finishedParts.push_back(formatter.format(finishedOnly, false));
    }
    const std::string final = formatter.format(script(steps.back()), true);
    EXPECT_EQ(partials[1], "Can you");
    // The 0.8 s pause shows no mark yet, because "i" is still a guess. The question mark appears
    // once "i" is finished, after the kept prefix "Can you, call me back".
    EXPECT_EQ(partials[4], "Can you, call me back I");
    EXPECT_EQ(final, "Can you, call me back? I think, so.");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        for (std::size_t later = i; later < steps.size(); ++later) {
            // rfind from position 0 can match only at the start, so this tests for a prefix. While
            // nothing is finished the prefix is empty and matches trivially.
            EXPECT_EQ(partials[later].rfind(finishedParts[i], 0), 0u)
                << "'" << finishedParts[i] << "' is kept in '" << partials[later] << "'";
        }
        // The final text may add a closing mark after the finished words but may not alter them.
        EXPECT_EQ(final.rfind(finishedParts[i], 0), 0u) << finishedParts[i];
    }
}

}  // namespace
}  // namespace murmel
