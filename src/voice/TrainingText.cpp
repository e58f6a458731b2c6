/*
 * Prepares the sentences a user reads for training. sentencesOf cuts a text into sentences,
 * wordsOf cuts a sentence into lower-case words, and wordsMissingFrom uses those words to find
 * gaps in a dictionary. TrainingSplit::of works on sentence indices alone and puts each index in
 * exactly one of its two lists.
 */
#include "voice/TrainingText.h"

#include <algorithm>
#include <cctype>

namespace murmel {

std::vector<std::string> wordsOf(const std::string& sentence) {
    std::vector<std::string> words;
    std::string word;
    const auto finish = [&] {
        // Trailing apostrophes are closing quotes here: "dogs'" becomes "dogs", while "don't"
        // stays whole.
        while (!word.empty() && word.back() == '\'') {
            word.pop_back();
        }
        if (!word.empty()) {
            words.push_back(word);
        }
        word.clear();
    };
    for (const char c : sentence) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters and must stay in the word, or
        // an accented letter would split it. The unsigned cast matters because isalnum is
        // undefined for negative values.
        if (std::isalnum(byte) != 0 || byte >= 0x80) {
            word.push_back(static_cast<char>(std::tolower(byte)));
        } else if (c == '\'' && !word.empty()) {
            word.push_back(c);
        } else {
            finish();
        }
    }
    finish();
    return words;
}

std::vector<std::string> sentencesOf(const std::string& text) {
    std::vector<std::string> sentences;
    std::size_t start = 0;
    // With the last line, start becomes size + 1, which ends the loop.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        const auto first = line.find_first_not_of(" \t\r");
        const auto last = line.find_last_not_of(" \t\r");
        // Blank lines and lines whose first visible character is '#' are skipped.
        if (first != std::string::npos && line[first] != '#') {
            sentences.push_back(line.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return sentences;
}

std::vector<std::string> wordsMissingFrom(const std::vector<std::string>& sentences,
                                          const std::set<std::string>& dictionary) {
    std::vector<std::string> missing;
    for (const auto& sentence : sentences) {
        for (const auto& word : wordsOf(sentence)) {
            // Words arrive in lower case, so the dictionary's entries must be too. The search
            // keeps first-seen order without duplicates.
            if (!dictionary.contains(word) &&
                std::find(missing.begin(), missing.end(), word) == missing.end()) {
                missing.push_back(word);
            }
        }
    }
    return missing;
}

TrainingSplit TrainingSplit::of(std::size_t count, std::size_t maxAdaptation) {
    TrainingSplit split;
    // Ten sentences give 2 wanted and a stride of 5, holding back indices 4 and 9.
    const std::size_t wanted = std::max<std::size_t>(2, count / 5);
    // Spread the held-back ones over the whole set, so that neither the first
    // nor the last (often read differently) decide alone.
    const std::size_t stride = std::max<std::size_t>(1, count / std::max<std::size_t>(1, wanted));
    for (std::size_t i = 0; i < count; ++i) {
        const bool held = split.heldBack.size() < wanted && i % stride == stride - 1;
        // Once adaptation is full the rest is held back, even beyond `wanted`: ten sentences with
        // a maximum of 5 hold back 4, 6, 7, 8 and 9.
        if (held || split.adaptation.size() >= maxAdaptation) {
            split.heldBack.push_back(i);
        } else {
            split.adaptation.push_back(i);
        }
    }
    return split;
}

}  // namespace murmel
