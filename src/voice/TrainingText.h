#pragma once

#include <set>
#include <string>
#include <vector>

namespace murmel {

// The words a read sentence is made of, as the dictionary spells them: lower
// case, punctuation dropped, apostrophes inside a word kept ("o'clock").
std::vector<std::string> wordsOf(const std::string& sentence);

// The sentences of a shipped list: one a line, blank lines and lines starting
// with '#' left out, surrounding blanks trimmed.
std::vector<std::string> sentencesOf(const std::string& text);

// The words of `sentences` the dictionary lacks, each once, in order of
// first appearance.
std::vector<std::string> wordsMissingFrom(const std::vector<std::string>& sentences,
                                          const std::set<std::string>& dictionary);

// Which recordings of a training set adapt the model and which are held back
// to judge the result: about one in five is held back (at least two), and at
// most `maxAdaptation` adapt (the rest are held back too). Indices in order.
struct TrainingSplit {
    std::vector<std::size_t> adaptation;
    std::vector<std::size_t> heldBack;

    static TrainingSplit of(std::size_t count, std::size_t maxAdaptation = 40);
};

// The fewest recordings a training set needs: enough to adapt and to judge.
inline constexpr std::size_t kFewestTrainingRecordings = 7;

}  // namespace murmel
