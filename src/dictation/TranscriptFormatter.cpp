#include "dictation/TranscriptFormatter.h"

#include <array>
#include <cctype>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace murmel {
namespace {

enum class Mark {
    fullStop,
    comma,
    question,
    exclamation,
    colon,
    semicolon,
    newLine,
    newParagraph,
    openQuote,
    closeQuote,
    dash,
};

// A spoken punctuation command: its words and the mark it stands for.
struct SpokenMark {
    std::array<std::string_view, 2> words;  // the second is empty for one word
    Mark mark;
};

// English. Two-word commands first, so that "question mark" is not read as
// the word "question" followed by something.
constexpr std::array kEnglishMarks{
    SpokenMark{{"full", "stop"}, Mark::fullStop},
    SpokenMark{{"question", "mark"}, Mark::question},
    SpokenMark{{"exclamation", "mark"}, Mark::exclamation},
    SpokenMark{{"exclamation", "point"}, Mark::exclamation},
    SpokenMark{{"semi", "colon"}, Mark::semicolon},
    SpokenMark{{"new", "line"}, Mark::newLine},
    SpokenMark{{"new", "paragraph"}, Mark::newParagraph},
    SpokenMark{{"open", "quote"}, Mark::openQuote},
    SpokenMark{{"close", "quote"}, Mark::closeQuote},
    SpokenMark{{"period", ""}, Mark::fullStop},
    SpokenMark{{"comma", ""}, Mark::comma},
    SpokenMark{{"colon", ""}, Mark::colon},
    SpokenMark{{"semicolon", ""}, Mark::semicolon},
    SpokenMark{{"dash", ""}, Mark::dash},
};

// Words after which a command word is a noun ("the period", "a dash of
// salt"), and so stays a word.
constexpr auto kDeterminers = std::to_array<std::string_view>(
    {"the", "a",    "an",  "this", "that", "these", "those", "each", "every", "one", "per",
     "my",  "your", "his", "her",  "its",  "our",   "their", "no",   "any",   "some"});

// Auxiliary and modal verbs: a sentence that opens with one followed by its
// subject is a question ("can you", "is the", "do they"), and so is one that
// opens with a question word followed by one ("when is", "what do").
constexpr auto kAuxiliaries = std::to_array<std::string_view>(
    {"is",      "are",      "am",       "was",    "were",    "can",     "could",  "would",
     "will",    "do",       "does",     "did",    "should",  "shall",   "have",   "has",
     "had",     "may",      "might",    "must",   "isn't",   "aren't",  "wasn't", "weren't",
     "can't",   "couldn't", "wouldn't", "won't",  "don't",   "doesn't", "didn't", "shouldn't",
     "haven't", "hasn't",   "hadn't",   "what's", "where's", "who's",   "how's",  "when's"});
constexpr auto kSubjects = std::to_array<std::string_view>(
    {"i",    "you",   "he",    "she", "it",     "we",      "they",    "there",    "this",
     "that", "these", "those", "the", "a",      "an",      "my",      "your",     "his",
     "her",  "our",   "their", "any", "anyone", "anybody", "someone", "everyone", "somebody"});
constexpr auto kPersons = std::to_array<std::string_view>({"i", "you", "he", "she", "we", "they"});
constexpr auto kQuestionWords = std::to_array<std::string_view>(
    {"what", "why", "how", "who", "whom", "whose", "where", "when", "which"});
// "how" followed by one of these asks: "how many", "how long".
constexpr auto kHowQuestions =
    std::to_array<std::string_view>({"many", "much", "long", "often", "far", "old"});

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view word) {
    for (std::string_view entry : list) {
        if (entry == word) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> splitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(std::move(word));
    }
    return words;
}

std::string lowered(std::string word) {
    for (char& c : word) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return word;
}

bool opensQuestion(std::string_view first, std::string_view second) {
    if (contains(kQuestionWords, first)) {
        return contains(kAuxiliaries, second) ||
               (first == "how" && contains(kHowQuestions, second));
    }
    // "what's", "where's", … ask by themselves.
    if (first.size() > 2 && first.substr(first.size() - 2) == "'s") {
        return contains(kAuxiliaries, first);
    }
    // "do the dishes", "have a seat": these two ask only with a person after them.
    if (first == "do" || first == "have") {
        return contains(kPersons, second);
    }
    return contains(kAuxiliaries, first) && contains(kSubjects, second);
}

// A word of the transcript, the pause before it and the language model's
// sentence-break score before it, when known.
struct TimedWord {
    std::string text;
    std::optional<double> pauseBefore;
    std::optional<double> sentenceBreak;
};

std::vector<TimedWord> timedWords(const RecognitionResult& result) {
    std::vector<TimedWord> words;
    std::size_t inPieces = 0;
    for (const RecognizedPiece& piece : result.pieces) {
        const std::vector<std::string> texts = splitWords(piece.text);
        inPieces += texts.size();
        const bool timed = piece.words.size() == texts.size();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            std::optional<double> pause;
            std::optional<double> sentenceBreak;
            if (timed) {
                sentenceBreak = piece.words[i].sentenceBreak;
            }
            if (!words.empty()) {
                if (i == 0) {
                    pause = piece.pauseBefore;
                } else if (timed) {
                    pause = piece.words[i].start - piece.words[i - 1].end;
                }
            }
            words.push_back({lowered(texts[i]), pause, sentenceBreak});
        }
    }
    // The guess for the speech still going on: its pauses are not known yet.
    const std::vector<std::string> all = splitWords(result.text);
    for (std::size_t i = inPieces; i < all.size(); ++i) {
        words.push_back({lowered(all[i]), std::nullopt, std::nullopt});
    }
    return words;
}

// One piece of the written text: a word, or a mark and whether it was spoken.
struct Item {
    std::string word;
    std::optional<Mark> mark;
    bool spoken = false;
};

bool endsSentence(Mark mark) {
    return mark == Mark::fullStop || mark == Mark::question || mark == Mark::exclamation;
}

bool startsSentence(Mark mark) {
    return endsSentence(mark) || mark == Mark::newLine || mark == Mark::newParagraph;
}

// The spoken command at `words[i]`: the mark and how many words it takes.
std::optional<std::pair<Mark, std::size_t>> spokenMarkAt(const std::vector<TimedWord>& words,
                                                         std::size_t i) {
    for (const SpokenMark& spoken : kEnglishMarks) {
        const std::size_t length = spoken.words[1].empty() ? 1 : 2;
        if (i + length > words.size() || words[i].text != spoken.words[0] ||
            (length == 2 && words[i + 1].text != spoken.words[1])) {
            continue;
        }
        const bool afterDeterminer = i > 0 && contains(kDeterminers, words[i - 1].text);
        const bool beforeOf = i + length < words.size() && words[i + length].text == "of";
        if (afterDeterminer || beforeOf) {
            return std::nullopt;  // "the period of time": a word
        }
        return std::pair{spoken.mark, length};
    }
    return std::nullopt;
}

std::string written(Mark mark) {
    switch (mark) {
        case Mark::fullStop:
            return ".";
        case Mark::comma:
            return ",";
        case Mark::question:
            return "?";
        case Mark::exclamation:
            return "!";
        case Mark::colon:
            return ":";
        case Mark::semicolon:
            return ";";
        case Mark::newLine:
            return "\n";
        case Mark::newParagraph:
            return "\n\n";
        case Mark::openQuote:
        case Mark::closeQuote:
            return "\"";
        case Mark::dash:
            return "-";
    }
    return "";
}

std::string capitalized(std::string word) {
    if (!word.empty()) {
        word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    }
    return word;
}

// "i", "i'm", "i've", "i'll", "i'd" are always written with a capital.
bool isFirstPersonI(const std::string& word) {
    return word == "i" || word.rfind("i'", 0) == 0;
}

std::string render(const std::vector<Item>& items) {
    std::string text;
    bool capital = true;
    bool glue = true;  // no space before the next word
    for (const Item& item : items) {
        if (!item.mark) {
            if (!glue) {
                text += ' ';
            }
            text += capital || isFirstPersonI(item.word) ? capitalized(item.word) : item.word;
            capital = false;
            glue = false;
            continue;
        }
        const Mark mark = *item.mark;
        if ((mark == Mark::openQuote || mark == Mark::dash) && !glue) {
            text += ' ';
        }
        text += written(mark);
        if (startsSentence(mark)) {
            capital = true;
        } else if (mark != Mark::openQuote) {
            capital = false;  // ", and then": the sentence goes on
        }
        glue = mark == Mark::openQuote || mark == Mark::newLine || mark == Mark::newParagraph;
    }
    return text;
}

}  // namespace

TranscriptFormatter::TranscriptFormatter(const std::string& language, FormatOptions options)
    : spokenPunctuation_(language == "en" || language.rfind("en-", 0) == 0 ||
                         language.rfind("en_", 0) == 0),
      options_(options) {}

std::string TranscriptFormatter::format(const RecognitionResult& result, bool isFinal) const {
    const std::vector<TimedWord> words = timedWords(result);
    std::vector<Item> items;
    // The first two words of the sentence going on.
    std::vector<std::string> opening;
    const auto endSentence = [&] {
        const bool asks =
            !opening.empty() && opensQuestion(opening[0], opening.size() > 1 ? opening[1] : "");
        items.push_back({{}, asks ? Mark::question : Mark::fullStop});
        opening.clear();
    };
    for (std::size_t i = 0; i < words.size();) {
        if (spokenPunctuation_) {
            if (auto spoken = spokenMarkAt(words, i)) {
                items.push_back({{}, spoken->first, true});
                if (startsSentence(spoken->first)) {
                    opening.clear();
                }
                i += spoken->second;
                continue;
            }
        }
        const TimedWord& word = words[i];
        const bool afterWord = !items.empty() && !items.back().mark;
        if (options_.automaticPunctuation && afterWord && word.pauseBefore) {
            const double pause = *word.pauseBefore;
            const bool likelyBreak = word.sentenceBreak && *word.sentenceBreak >= kLikelyBreak;
            if (pause >= kSentencePause || (pause >= kCommaPause && likelyBreak)) {
                endSentence();
            } else if (pause >= kCommaPause) {
                items.push_back({{}, Mark::comma});
            }
        }
        if (opening.size() < 2) {
            opening.push_back(word.text);
        }
        items.push_back({word.text, std::nullopt});
        ++i;
    }
    if (isFinal && options_.automaticPunctuation && !items.empty() && !items.back().mark) {
        endSentence();
    }
    return render(items);
}

}  // namespace murmel
