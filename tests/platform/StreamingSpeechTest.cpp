// The engine-neutral streaming machinery with a decoder of our own: it hears
// a loud frame as speech and a run of loud frames as one word.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech/SpeechDecoder.h"
#include "platform/speech/StreamingRecognizer.h"
#include "platform/speech/StreamingTranscriber.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using testing::AllOf;
using testing::DoubleNear;
using testing::ElementsAre;
using testing::Field;

constexpr std::size_t kFrame = 160;  // 10 ms at 16 kHz
// Any value but zero would do, since the decoder below only asks whether a sample is zero.
constexpr std::int16_t kLoud = 8000;

// Times are counted in frames from the start of the utterance, so turning them into stream time is
// left to the code under test. The words are numbered over the decoder's whole life, which shows
// whether a word was delivered twice or lost.
class WordPerLoudRun final : public SpeechDecoder {
public:
    double sampleRate() const override { return 16000; }
    bool startUtterance() override {
        // A second call within an utterance changes nothing. Only a new utterance clears the frame
        // count and the words; count_ is left alone so that the numbering goes on.
        if (!inUtterance_) {
            inUtterance_ = true;
            frame_ = 0;
            runStart_.reset();
            words_.clear();
            hypothesis_.clear();
        }
        return true;
    }
    void process(const std::int16_t* samples, std::size_t count) override {
        // Only whole frames are read and a shorter tail is dropped, so the caller has to gather
        // small pieces into frames first. The first sample decides for its whole frame.
        for (std::size_t offset = 0; offset + kFrame <= count; offset += kFrame) {
            loud_ = samples[offset] != 0;
            if (loud_ && !runStart_) {
                runStart_ = frame_;
            } else if (!loud_ && runStart_) {
                // frame_ is now the index of the first quiet frame, which makes the word's end
                // exclusive. After 30 quiet and 100 loud frames the run started at 30 and ends at
                // 130: 0.3 s to 1.3 s.
                endWord();
            }
            ++frame_;
        }
    }
    std::vector<RecognizedWord> endUtterance() override {
        // A run that lasts to the end of the audio meets no quiet frame, so it is closed here,
        // with frame_ equal to the number of frames heard.
        if (runStart_) {
            endWord();
        }
        inUtterance_ = false;
        return words_;
    }
    bool isInUtterance() const override { return inUtterance_; }
    bool inSpeech() const override { return loud_; }
    std::string hypothesis() const override { return hypothesis_; }
    void reset() override { inUtterance_ = false; }
    void recognitionEnded() override { ++recognitions; }

    int recognitions = 0;

private:
    // Needs an open run, as it reads runStart_ unchecked. With 100 frames to a second, dividing by
    // 100 gives seconds. Clearing runStart_ lets the next loud frame open a new word.
    void endWord() {
        const std::string text = "w" + std::to_string(++count_);
        words_.push_back({text, *runStart_ / 100.0, frame_ / 100.0, std::nullopt});
        hypothesis_ += (hypothesis_.empty() ? "" : " ") + text;
        runStart_.reset();
    }

    bool inUtterance_ = false;
    bool loud_ = false;
    int frame_ = 0;
    int count_ = 0;
    std::optional<int> runStart_;
    std::vector<RecognizedWord> words_;
    std::string hypothesis_;
};

// Stretches of quiet (0) and loud (1) audio, in frames.
template <typename Sample>
std::vector<Sample> audio(const std::vector<std::pair<int, int>>& stretches, Sample loud) {
    // The sample type follows the consumer: 16-bit integers for the transcriber, floats for the
    // recognizer's request. A stretch of {0, 30} becomes 30 * 160 = 4800 zeros.
    std::vector<Sample> samples;
    for (auto [isLoud, frames] : stretches) {
        samples.insert(samples.end(), frames * kFrame, isLoud ? loud : Sample(0));
    }
    return samples;
}

// The times are compared with a tolerance because they are sums and quotients of doubles, which
// need not come out exactly.
auto word(const std::string& text, double start, double end) {
    return AllOf(Field(&RecognizedWord::text, text),
                 Field(&RecognizedWord::start, DoubleNear(start, 1e-9)),
                 Field(&RecognizedWord::end, DoubleNear(end, 1e-9)));
}

// Quiet 0.3 s, a word of 1 s, quiet 0.5 s, a word of 0.4 s.
const std::vector<std::pair<int, int>> kTwoPhrases = {{0, 30}, {1, 100}, {0, 50}, {1, 40}};

TEST(StreamingTranscriberTest, EachPieceHasItsWordsInStreamTimeAndThePauseBeforeIt) {
    // The cuts fall inside frames: single samples, 157 just short of a frame, and 4096, which is
    // 25.6 frames. The results must not depend on the cutting.
    for (std::size_t piece : {std::size_t(1), std::size_t(157), std::size_t(4096)}) {
        SCOPED_TRACE(piece);
        // A new decoder for each size, so that the numbering starts at w1 again.
        WordPerLoudRun decoder;
        StreamingTranscriber transcriber(decoder);
        transcriber.begin();
        const auto samples = audio<std::int16_t>(kTwoPhrases, kLoud);
        for (std::size_t offset = 0; offset < samples.size(); offset += piece) {
            transcriber.feed(samples.data() + offset, std::min(piece, samples.size() - offset));
        }
        // The audio ends while the second word is still loud, so it is finish() that completes w2.
        // It starts after 30 + 100 + 50 = 180 frames and ends at 220, hence 1.8 s to 2.2 s, with a
        // pause of 1.8 - 1.3 = 0.5 s before it.
        EXPECT_EQ(transcriber.finish(), "w1 w2");
        const auto& pieces = transcriber.pieces();
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_EQ(pieces[0].text, "w1");
        EXPECT_THAT(pieces[0].words, ElementsAre(word("w1", 0.3, 1.3)));
        EXPECT_NEAR(pieces[0].pauseBefore, 0.3, 1e-9);
        // The first quiet frame ended the first utterance; the second one
        // starts a frame later, and its words are still timed in the stream.
        EXPECT_EQ(pieces[1].text, "w2");
        EXPECT_THAT(pieces[1].words, ElementsAre(word("w2", 1.8, 2.2)));
        EXPECT_NEAR(pieces[1].pauseBefore, 0.5, 1e-9);

        // A new stream starts its times and pieces afresh.
        transcriber.begin();
        const auto again = audio<std::int16_t>({{1, 20}}, kLoud);
        transcriber.feed(again.data(), again.size());
        transcriber.finish();
        ASSERT_EQ(transcriber.pieces().size(), 1u);
        // It is w3 because the same decoder counts on, while the time is back at zero: 20 frames
        // last 0.2 s.
        EXPECT_THAT(transcriber.pieces()[0].words, ElementsAre(word("w3", 0.0, 0.2)));
        EXPECT_NEAR(transcriber.pieces()[0].pauseBefore, 0.0, 1e-9);
    }
}

// What one recognition delivered, gathered from the worker thread.
class Results {
public:
    // The handler keeps a pointer to this object, which must therefore outlive every call of it.
    SpeechRecognizer::ResultHandler handler() {
        return [this](std::optional<RecognitionResult> result, std::optional<std::string> error) {
            std::lock_guard lock(mutex_);
            if (result) {
                results_.push_back(*result);
            }
            if (error) {
                error_ = error;
            }
            changed_.notify_all();
        };
    }
    // Gives nothing both when an error came without a final result and when 30 s pass without one.
    // The condition is tested before sleeping, so a result delivered before this call is not
    // missed.
    std::optional<RecognitionResult> waitForFinal() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 30s,
                          [&] { return error_ || (!results_.empty() && results_.back().isFinal); });
        if (results_.empty() || !results_.back().isFinal) {
            return std::nullopt;
        }
        return results_.back();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecognitionResult> results_;
    std::optional<std::string> error_;
};

TEST(StreamingRecognizerTest, TheFinalResultCarriesThePiecesOfAnyEngine) {
    WordPerLoudRun* decoder = nullptr;
    StreamingRecognizer recognizer("xx-TEST", [&decoder]() -> std::unique_ptr<SpeechDecoder> {
        auto made = std::make_unique<WordPerLoudRun>();
        decoder = made.get();
        return made;
    });
    EXPECT_EQ(recognizer.localeIdentifier(), "xx-TEST");
    Results results;
    auto request = recognizer.makeRequest();
    auto task = recognizer.startTask(request, results.handler());
    // Float samples here, while the decoder takes 16-bit ones: the recognizer converts them, and
    // 0.25 must not end up as zero.
    const auto samples = audio<float>(kTwoPhrases, 0.25f);
    request->append(samples.data(), samples.size());
    request->endAudio();

    const auto final = results.waitForFinal();
    ASSERT_TRUE(final);
    EXPECT_EQ(final->text, "w1 w2");
    ASSERT_EQ(final->pieces.size(), 2u);
    EXPECT_THAT(final->pieces[1].words, ElementsAre(word("w2", 1.8, 2.2)));
    EXPECT_NEAR(final->pieces[1].pauseBefore, 0.5, 1e-9);
    EXPECT_TRUE(recognizer.isAvailable());
}

TEST(StreamingRecognizerTest, AModelThatDoesNotLoadFailsEveryRecognition) {
    // A factory that returns no decoder stands for a model that failed to load.
    StreamingRecognizer recognizer("xx-BROKEN", [] { return std::unique_ptr<SpeechDecoder>(); });
    Results results;
    auto request = recognizer.makeRequest();
    auto task = recognizer.startTask(request, results.handler());
    request->endAudio();
    EXPECT_FALSE(results.waitForFinal());
    EXPECT_FALSE(recognizer.isAvailable());
}

TEST(StreamingRecognizerTest, WhenLoadedAnswersOnceTheModelHasLoadedOrFailed) {
    for (bool loads : {true, false}) {
        SCOPED_TRACE(loads);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // The factory blocks until the test releases it, which holds the loading state open. A
        // shared_future is used because the lambda can hold a copy of it.
        StreamingRecognizer recognizer("xx-TEST", [released, loads] {
            released.wait();  // the model takes its time
            return loads ? std::unique_ptr<SpeechDecoder>(std::make_unique<WordPerLoudRun>())
                         : std::unique_ptr<SpeechDecoder>();
        });
        std::promise<bool> early;
        recognizer.whenLoaded([&early](bool available) { early.set_value(available); });
        auto answer = early.get_future();
        // An EXPECT, so that a failure still goes on to the release: returning here would destroy
        // the recognizer while its factory waits.
        EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
            << "no answer while loading";
        release.set_value();
        EXPECT_EQ(answer.get(), loads);

        // Asked afterwards: at once, on the calling thread.
        std::optional<bool> late;
        // The answer goes into a plain local without a lock or a wait, which works only because
        // the handler has run by the time the call returns.
        recognizer.whenLoaded([&late](bool available) { late = available; });
        EXPECT_EQ(late, loads);
    }
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    // This initializes Google Test as well, so no second call is needed.
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
