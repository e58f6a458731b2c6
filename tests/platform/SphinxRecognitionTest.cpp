// The PocketSphinx recogniser with the real Debian model and real speech.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/AudioCapture.h"
#include "platform/SphinxTestAudio.h"
#include "platform/speech/StreamingTranscriber.h"
#include "platform/sphinx/CepstralMeanStore.h"
#include "platform/sphinx/SphinxDecoder.h"
#include "platform/sphinx/SphinxModel.h"
#include "platform/sphinx/SphinxModelCheck.h"
#include "platform/sphinx/SphinxSpeechRecognition.h"
#include "platform/xdg/XdgFolders.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using sphinxtest::wordErrorRate;

// Everything a task's handler was told, for a test thread to wait on.
class Results {
public:
    // The lambda keeps a bare `this`, so a Results must outlive its task. The tests declare it
    // before the request and the task, which are then destroyed first. Results arrive on another
    // thread than the one that waits, hence the lock around each entry.
    SpeechRecognizer::ResultHandler handler() {
        return [this](std::optional<RecognitionResult> result, std::optional<std::string> error) {
            std::lock_guard lock(mutex_);
            entries_.push_back({std::move(result), std::move(error)});
            changed_.notify_all();
        };
    }

    // Both arguments of one handler call, kept as they came; calls are stored in order of arrival,
    // so the last entry is the latest result.
    struct Entry {
        std::optional<RecognitionResult> result;
        std::optional<std::string> error;
    };

    // Waits for a final result or an error; false on timeout.
    bool waitForEnd(std::chrono::seconds timeout = 60s) {
        // The predicate is checked before the first sleep, so an end that arrived before this call
        // is seen at once and no notification can be missed.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return endedLocked(); });
    }

    // Counts every handler call, partial, final or error alike. Waiting for one entry therefore
    // shows only that the recognition has begun to answer.
    bool waitForCount(std::size_t count, std::chrono::seconds timeout = 60s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return entries_.size() >= count; });
    }

    // Returns a copy, so a test can walk the entries without the lock while the handler may still
    // be adding more.
    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

    // Gives "" both when no final result came and when the final text is empty; a test that must
    // tell them apart checks waitForEnd() first.
    std::string finalText() const {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry.result && entry.result->isFinal) {
                return entry.result->text;
            }
        }
        return "";
    }

private:
    // The caller holds mutex_. This must not lock it again, since std::mutex is not recursive; the
    // wait in waitForEnd() calls it with the lock already taken.
    bool endedLocked() const {
        for (const auto& entry : entries_) {
            if (entry.error || (entry.result && entry.result->isFinal)) {
                return true;
            }
        }
        return false;
    }

    // Mutable so that the const readers can lock it. It guards entries_.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
};

// Feeds audio as the microphone does: 1024-frame buffers from another thread,
// at `speed` times real time.
void feed(RecognitionRequest& request, const std::vector<float>& samples, double speed = 4.0) {
    // The time between two buffers: 1024 frames at 16000 per second last 64 ms, and at the default
    // speed of 4 that becomes 16 ms.
    const auto bufferTime = std::chrono::duration<double>(kCaptureBufferFrames / 16000.0 / speed);
    std::thread audio([&] {
        auto next = std::chrono::steady_clock::now();
        for (std::size_t offset = 0; offset < samples.size(); offset += kCaptureBufferFrames) {
            // The last buffer is cut to what is left, so no samples past the end are read.
            request.append(samples.data() + offset,
                           std::min(kCaptureBufferFrames, samples.size() - offset));
            // The due time moves on from the previous due time, not from now, so a late wake-up
            // does not add up over the recording; after a delay the following buffers go out at
            // once until the schedule is met again.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(bufferTime);
            std::this_thread::sleep_until(next);
        }
    });
    // Returns only when all the audio is delivered. The thread uses the caller's request and
    // samples by reference, and callers rely on this order to call endAudio() after the last
    // buffer.
    audio.join();
}

// One recogniser serves the whole suite, so the model is loaded once for these tests. Its adapted
// state passes from test to test, which is why tests on it allow a margin of word errors, while
// tests that demand identical text for different deliveries build their own decoder or recogniser.
class SphinxRecognitionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Default options with no user model folder, so the English model has to come from the
        // system.
        recognition_ =
            new SphinxSpeechRecognition(SphinxRecognizerOptions{}, SphinxModelLocations::in({}));
        recognizer_ = new std::shared_ptr<SpeechRecognizer>(recognition_->makeRecognizer("en-US"));
        if (*recognizer_) {
            warmUp(**recognizer_);
        }
    }

    // The decoder carries its cepstral mean from one recognition to the next,
    // adapting it to the voice and the channel; right after loading it starts
    // from the model's value, and the first sentence it hears comes out worse.
    // One recognition first puts every recogniser of a test in the same state,
    // whichever tests run in the process.
    static void warmUp(SpeechRecognizer& recognizer) {
        // The audio goes in as one piece and the text is ignored; only the effect on the decoder
        // matters. Waiting for the end makes sure the adaptation is over before a test starts its
        // own recognition.
        const auto audio = goForward();
        Results results;
        auto request = recognizer.makeRequest();
        auto task = recognizer.startTask(request, results.handler());
        request->append(audio.data(), audio.size());
        request->endAudio();
        results.waitForEnd();
    }
    static void TearDownTestSuite() {
        // The recogniser goes before the object that made it, the reverse of the order in
        // SetUpTestSuite().
        delete recognizer_;
        delete recognition_;
    }

    // Only valid after SetUpTestSuite() has obtained a recogniser, because both pointers are
    // followed without a check.
    SpeechRecognizer& recognizer() { return **recognizer_; }

    static std::vector<float> goForward() {
        return sphinxtest::readRaw(sphinxtest::kTestData / "goforward.raw");
    }

    // Three sentences spoken by flite with room noise before each; empty
    // without flite. Made once.
    struct Speech {
        std::vector<float> audio;
        // The sentences in spoken order, each followed by a space, for wordErrorRate() to compare
        // with the recognised text.
        std::string reference;
    };
    static const Speech& sentencesWithPauses() {
        // Built on first use and then shared, with a fixed seed for the noise, so each test that
        // compares deliveries works on the very same samples.
        static const Speech speech = [] {
            Speech made;
            const auto sentences = sphinxtest::readLines(sphinxtest::sentencesFile());
            std::mt19937 random(7);
            for (std::size_t i = 0; i < 3 && i < sentences.size(); ++i) {
                const auto spoken = sphinxtest::speak(sentences[i]);
                if (!spoken) {
                    // One sentence that cannot be spoken discards those already made, so callers
                    // need only test whether the audio is empty and never get a reference that
                    // covers part of it.
                    return Speech{};
                }
                // The 0.8 s of noise forms the pauses between sentences, at which the transcriber
                // can finish an utterance; the split test expects at least three of them.
                sphinxtest::appendNoise(made.audio, 0.8, random);
                made.audio.insert(made.audio.end(), spoken->begin(), spoken->end());
                made.reference += sentences[i] + " ";
            }
            sphinxtest::appendNoise(made.audio, 0.3, random);
            return made;
        }();
        return speech;
    }

    // Plain pointers, so that the objects are made and destroyed by the suite's set-up and
    // tear-down and not during static initialisation or at process exit.
    static SphinxSpeechRecognition* recognition_;
    static std::shared_ptr<SpeechRecognizer>* recognizer_;
};

SphinxSpeechRecognition* SphinxRecognitionTest::recognition_ = nullptr;
std::shared_ptr<SpeechRecognizer>* SphinxRecognitionTest::recognizer_ = nullptr;

// Checks the sequence a client sees: at least one partial, then exactly one final as the last
// entry, with no error in between.
TEST_F(SphinxRecognitionTest, RecognisesSpeechFedInBuffersWithGrowingPartialsAndOneFinal) {
    ASSERT_TRUE(*recognizer_);
    EXPECT_TRUE(recognizer().isAvailable());
    EXPECT_EQ(recognizer().localeIdentifier(), "en-US");
    const auto audio = goForward();
    ASSERT_FALSE(audio.empty());

    Results results;
    auto request = recognizer().makeRequest();
    auto task = recognizer().startTask(request, results.handler());
    feed(*request, audio);
    request->endAudio();
    ASSERT_TRUE(results.waitForEnd());
    std::this_thread::sleep_for(300ms);  // nothing may follow the final result

    const auto entries = results.entries();
    // Two entries are the least that can hold one partial and the final result.
    ASSERT_GE(entries.size(), 2u);
    std::vector<std::string> partials;
    // Visits all entries but the last. Writing the bound as i + 1 < size avoids subtracting from
    // an unsigned size.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        ASSERT_TRUE(entries[i].result);
        EXPECT_FALSE(entries[i].error);
        EXPECT_FALSE(entries[i].result->isFinal) << "result " << i << " of " << entries.size();
        partials.push_back(entries[i].result->text);
    }
    ASSERT_TRUE(entries.back().result && entries.back().result->isFinal);
    const std::string text = entries.back().result->text;
    // The reference has four words, so 0.25 allows one wrong word; two would give 0.5 and fail.
    EXPECT_LE(wordErrorRate("go forward ten meters", text), 0.25) << text;
    // Partials come while the audio streams in, each one different, and the
    // transcript grows from the first one on.
    for (std::size_t i = 1; i < partials.size(); ++i) {
        EXPECT_NE(partials[i], partials[i - 1]);
    }
    // The first partial must have fewer words than the final text, which fails if the recogniser
    // holds back its words until the audio has ended.
    EXPECT_LT(sphinxtest::words(partials.front()).size(), sphinxtest::words(text).size());
}

// The final text has to contain the words of all three sentences, although the pauses split them
// into separate utterances; a result with only the last utterance would miss most of the
// reference.
TEST_F(SphinxRecognitionTest, JoinsTheUtterancesOfSpeechWithPauses) {
    const auto& [audio, reference] = sentencesWithPauses();
    ASSERT_FALSE(audio.empty()) << "flite is needed";

    Results results;
    auto request = recognizer().makeRequest();
    auto task = recognizer().startTask(request, results.handler());
    feed(*request, audio);
    request->endAudio();
    ASSERT_TRUE(results.waitForEnd());
    const std::string text = results.finalText();
    EXPECT_LE(wordErrorRate(reference, text), 0.2) << text;
    // The words of the last sentence were there before the end of audio.
    bool sawLastSentenceWords = false;
    for (const auto& entry : results.entries()) {
        // More than 20 words in a partial are taken as proof that the recogniser had reached the
        // third sentence while the audio was still streaming.
        if (entry.result && !entry.result->isFinal &&
            sphinxtest::words(entry.result->text).size() > 20) {
            sawLastSentenceWords = true;
        }
    }
    EXPECT_TRUE(sawLastSentenceWords);
}

// The pieces in which audio reaches the transcriber depend on the threads'
// timing; the text must not.
TEST_F(SphinxRecognitionTest, TheTranscriptDoesNotDependOnHowTheAudioIsSplit) {
    const auto& speech = sentencesWithPauses();
    ASSERT_FALSE(speech.audio.empty()) << "flite is needed";
    // Uses the decoder and the transcriber directly, without the recogniser's worker thread, so
    // the sizes of the pieces are exactly those chosen below.
    auto model = SphinxModels::find(
        "en-US", SphinxModelLocations::in(XdgFolders::fromEnvironment().speechModels()));
    ASSERT_TRUE(model);
    const auto toSamples = [](const std::vector<float>& audio) {
        std::vector<std::int16_t> samples(audio.size());
        // Scales floats between -1 and 1 to 16 bits and rounds to the nearest integer: 1.0 becomes
        // 32767 and -1.0 becomes -32767. A value beyond that range would not fit the type.
        std::transform(audio.begin(), audio.end(), samples.begin(),
                       [](float x) { return std::int16_t(std::lrint(x * 32767.0f)); });
        return samples;
    };
    const auto samples = toSamples(speech.audio);
    const auto warmUpSamples = toSamples(goForward());

    // A way of cutting the audio. nextSize is asked before each feed and may return more than is
    // left, because the loop limits it.
    struct Split {
        const char* name;
        std::function<std::size_t()> nextSize;
    };
    std::mt19937 random(3);
    std::uniform_int_distribution<std::size_t> anySize(1, 6000);
    // The first entry asks for the largest std::size_t, which the limit turns into the whole
    // recording in a single feed. Its text becomes the one that the other splits must reproduce.
    const Split splits[] = {
        {"whole", [] { return std::size_t(-1); }},
        {"capture buffers", [] { return kCaptureBufferFrames; }},
        {"worker chunks", [] { return std::size_t(4096); }},
        {"odd pieces", [] { return std::size_t(157); }},
        {"random pieces", [&] { return anySize(random); }},
    };
    std::optional<std::string> first;
    for (const auto& split : splits) {
        // The same history for each: a new decoder and one recognition.
        auto decoder = SphinxDecoder::load(*model);
        ASSERT_TRUE(decoder);
        StreamingTranscriber transcriber(*decoder);
        transcriber.begin();
        transcriber.feed(warmUpSamples.data(), warmUpSamples.size());
        transcriber.finish();
        // The second begin() starts the real recognition on the same decoder, which now carries
        // what it learnt from the warm-up.
        transcriber.begin();
        for (std::size_t offset = 0; offset < samples.size();) {
            // The offset moves by the count actually fed, since the size changes from piece to
            // piece; the last piece is whatever remains.
            const std::size_t count = std::min(split.nextSize(), samples.size() - offset);
            transcriber.feed(samples.data() + offset, count);
            offset += count;
        }
        const std::string text = transcriber.finish();
        // Only the first split is measured against the spoken sentences. The others must equal its
        // text exactly, errors included, so measuring them again would add nothing.
        if (!first) {
            first = text;
            EXPECT_LE(wordErrorRate(speech.reference, text), 0.2) << text;
            EXPECT_GE(transcriber.finishedUtterances(), 3);
        }
        EXPECT_EQ(text, *first) << split.name;
    }
}

// Speech without a pause reaches the maximum length of an utterance again and
// again. Cut at the quietest point of the last half second, the words stay
// whole; the text still depends on the audio alone.
TEST_F(SphinxRecognitionTest, SpeechWithoutPausesIsCutBetweenWords) {
    std::vector<std::int16_t> samples;
    std::string reference;
    const auto sentences = sphinxtest::readLines(sphinxtest::sentencesFile());
    // Starts at the fourth sentence, so the material differs from the three in
    // sentencesWithPauses().
    for (std::size_t i = 3; i < 8 && i < sentences.size(); ++i) {
        const auto spoken = sphinxtest::speak(sentences[i]);
        ASSERT_TRUE(spoken) << "flite is needed";
        // Finds the first and the last sample louder than 0.006 and drops the quiet edges, so that
        // consecutive sentences meet without a pause. base() of the reverse iterator points one
        // past the last loud sample, which makes it the right end for the half-open range.
        auto loud = [](float x) { return std::abs(x) > 0.006f; };
        const auto first = std::find_if(spoken->begin(), spoken->end(), loud);
        const auto last = std::find_if(spoken->rbegin(), spoken->rend(), loud).base();
        std::transform(first, last, std::back_inserter(samples),
                       [](float x) { return std::int16_t(std::lrint(x * 32767.0f)); });
        reference += sentences[i] + " ";
    }
    auto model = SphinxModels::find(
        "en-US", SphinxModelLocations::in(XdgFolders::fromEnvironment().speechModels()));
    ASSERT_TRUE(model);
    const auto warmUpAudio = goForward();
    std::vector<std::int16_t> warmUpSamples(warmUpAudio.size());
    std::transform(warmUpAudio.begin(), warmUpAudio.end(), warmUpSamples.begin(),
                   [](float x) { return std::int16_t(std::lrint(x * 32767.0f)); });

    // Each call loads a new decoder and warms it up in the same way, so two results can differ
    // only through the look-behind or the piece size.
    const auto transcribe = [&](double lookBehind, std::size_t piece) {
        auto decoder = SphinxDecoder::load(*model);
        StreamingTranscriber transcriber(*decoder, {0.2, 2.0, 3.0, 0.15, lookBehind});
        transcriber.begin();
        transcriber.feed(warmUpSamples.data(), warmUpSamples.size());
        transcriber.finish();
        transcriber.begin();
        for (std::size_t offset = 0; offset < samples.size(); offset += piece) {
            transcriber.feed(samples.data() + offset, std::min(piece, samples.size() - offset));
        }
        const std::string text = transcriber.finish();
        // Shows that the speech really was cut several times; a single long utterance would make
        // the comparison of cutting points meaningless.
        EXPECT_GE(transcriber.finishedUtterances(), 4) << "cut at the maximum";
        return text;
    };
    // The same audio is cut once with a look-behind of half a second and once with none. The test
    // compares the two error rates with each other and sets no absolute limit, so it shows just
    // the gain from choosing a quiet point.
    const std::string atQuietPoints = transcribe(0.5, kCaptureBufferFrames);
    const std::string anywhere = transcribe(0.0, kCaptureBufferFrames);
    EXPECT_LT(wordErrorRate(reference, atQuietPoints), wordErrorRate(reference, anywhere))
        << atQuietPoints << "\n"
        << anywhere;
    // Piece sizes far apart: 157 samples are about 10 ms, 100000 are 6.25 s. The cut must fall on
    // the same sample in both cases, or the text would change.
    for (std::size_t piece : {std::size_t(157), std::size_t(100000)}) {
        EXPECT_EQ(transcribe(0.5, piece), atQuietPoints) << piece;
    }
}

TEST_F(SphinxRecognitionTest, RecognitionGivesTheSameTextHoweverTheAudioArrives) {
    const auto& speech = sentencesWithPauses();
    ASSERT_FALSE(speech.audio.empty()) << "flite is needed";
    // Runs one recognition through the full recogniser with its worker. deliver only appends
    // audio; this lambda starts the task before it and ends the audio after it.
    const auto recognise = [&](const std::function<void(RecognitionRequest&)>& deliver) {
        // The same history for each: a new recogniser and one recognition.
        SphinxSpeechRecognition recognition{SphinxRecognizerOptions{},
                                            SphinxModelLocations::in({})};
        auto recognizer = recognition.makeRecognizer("en-US");
        EXPECT_TRUE(recognizer);
        // The ASSERT macros return without a value and cannot be used in a lambda that returns a
        // string, so a missing recogniser is reported above and left here by hand.
        if (!recognizer) {
            return std::string();
        }
        warmUp(*recognizer);
        Results results;
        auto request = recognizer->makeRequest();
        auto task = recognizer->startTask(request, results.handler());
        deliver(*request);
        request->endAudio();
        EXPECT_TRUE(results.waitForEnd());
        return results.finalText();
    };
    // All at once: the worker takes it in its largest pieces.
    const std::string atOnce = recognise([&](RecognitionRequest& request) {
        request.append(speech.audio.data(), speech.audio.size());
    });
    EXPECT_LE(wordErrorRate(speech.reference, atOnce), 0.2) << atOnce;
    // As a microphone delivers it, four times faster.
    EXPECT_EQ(recognise([&](RecognitionRequest& request) { feed(request, speech.audio); }), atOnce);
    // Bursts of uneven size with uneven gaps, as on a busy machine.
    EXPECT_EQ(recognise([&](RecognitionRequest& request) {
                  // The fixed seed repeats the same sizes and pauses on each run: pieces of 1 to
                  // 8000 samples, at most half a second of audio, with 0 to 30 ms between them.
                  // What still varies is how the threads are scheduled.
                  std::mt19937 random(5);
                  std::uniform_int_distribution<std::size_t> size(1, 8000);
                  std::uniform_int_distribution<int> gap(0, 30);
                  for (std::size_t offset = 0; offset < speech.audio.size();) {
                      const std::size_t count =
                          std::min(size(random), speech.audio.size() - offset);
                      request.append(speech.audio.data() + offset, count);
                      offset += count;
                      std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
                  }
              }),
              atOnce);
}

TEST_F(SphinxRecognitionTest, AudioEndedWithoutSpeechGivesOneEmptyFinal) {
    // The first round ends the audio without a single append; the second sends one second of
    // zeros, which takes about a quarter of a second at the default speed.
    for (bool withSilence : {false, true}) {
        Results results;
        auto request = recognizer().makeRequest();
        auto task = recognizer().startTask(request, results.handler());
        if (withSilence) {
            std::vector<float> silence(16000, 0.0f);
            feed(*request, silence);
        }
        request->endAudio();
        ASSERT_TRUE(results.waitForEnd());
        const auto entries = results.entries();
        // One entry means that silence produced no partial either, not even an empty one.
        ASSERT_EQ(entries.size(), 1u) << "with silence: " << withSilence;
        ASSERT_TRUE(entries[0].result);
        EXPECT_TRUE(entries[0].result->isFinal);
        EXPECT_EQ(entries[0].result->text, "");
    }
}

TEST_F(SphinxRecognitionTest, NothingArrivesAfterCancelAndTheNextRecognitionStillRuns) {
    const auto audio = goForward();
    // Cancelling a task and destroying its handle must have the same effect, so both go through
    // the same steps.
    for (bool dropInsteadOfCancel : {false, true}) {
        Results cancelled;
        auto request = recognizer().makeRequest();
        auto task = recognizer().startTask(request, cancelled.handler());
        std::size_t half = audio.size() / 2;
        request->append(audio.data(), half);
        // Waits for a first result, so that the cancellation hits a recognition that is already
        // under way and not one still waiting to start.
        ASSERT_TRUE(cancelled.waitForCount(1));
        if (dropInsteadOfCancel) {
            task.reset();
        } else {
            task->cancel();
        }
        // Counted after the cancellation returns. Results delivered up to then are allowed; one
        // more at the end of the round fails the test.
        const std::size_t seen = cancelled.entries().size();
        // Audio still arriving after the cancellation, as from a microphone that has not stopped
        // yet, must neither disturb the recogniser nor bring a result.
        request->append(audio.data() + half, audio.size() - half);
        request->endAudio();

        // The same recogniser serves the next recognition, which also shows
        // the cancelled one has been left behind.
        Results next;
        auto nextRequest = recognizer().makeRequest();
        auto nextTask = recognizer().startTask(nextRequest, next.handler());
        feed(*nextRequest, audio);
        nextRequest->endAudio();
        ASSERT_TRUE(next.waitForEnd());
        EXPECT_LE(wordErrorRate("go forward ten meters", next.finalText()), 0.25);
        // Compared only after the next recognition has finished, which gives a late result of the
        // cancelled one time to show up.
        EXPECT_EQ(cancelled.entries().size(), seen) << "dropped: " << dropInsteadOfCancel;
    }
}

TEST_F(SphinxRecognitionTest, RecognitionsStartedTogetherRunInTurn) {
    const auto audio = goForward();
    Results first, second;
    auto firstRequest = recognizer().makeRequest();
    auto secondRequest = recognizer().makeRequest();
    // Both tasks exist on one recogniser before any audio is sent, so the second has to wait for
    // the first.
    auto firstTask = recognizer().startTask(firstRequest, first.handler());
    auto secondTask = recognizer().startTask(secondRequest, second.handler());
    // Audio for both before either is finished: the second request keeps its
    // audio until the worker gets to it.
    secondRequest->append(audio.data(), audio.size());
    // The second request is complete before the first receives its first buffer. Its early end
    // must not let it overtake the first or lose its audio.
    secondRequest->endAudio();
    feed(*firstRequest, audio);
    firstRequest->endAudio();
    ASSERT_TRUE(first.waitForEnd());
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_EQ(first.finalText(), second.finalText());
    EXPECT_LE(wordErrorRate("go forward ten meters", second.finalText()), 0.25);
}

TEST_F(SphinxRecognitionTest, ARecognitionOutlivesItsRecognizer) {
    SphinxSpeechRecognition recognition(XdgFolders::fromEnvironment());
    auto recognizer = recognition.makeRecognizer("en-US");
    ASSERT_TRUE(recognizer);
    // Asking twice for a language must return the same object, so that its users share one loaded
    // decoder.
    EXPECT_EQ(recognizer, recognition.makeRecognizer("en-US")) << "one recogniser per language";
    Results results;
    auto request = recognizer->makeRequest();
    auto task = recognizer->startTask(request, results.handler());
    // Gives up the test's own reference before any audio is sent; the running task must still
    // deliver its final result.
    recognizer.reset();
    const auto audio = goForward();
    feed(*request, audio);
    request->endAudio();
    ASSERT_TRUE(results.waitForEnd());
    EXPECT_LE(wordErrorRate("go forward ten meters", results.finalText()), 0.25);
}

using Recording = sphinxtest::LibrivoxRecording;

// Recognises a whole recording handed over in one piece. Empty audio is allowed and gives an empty
// text; a timeout is recorded as a failure and the test goes on.
std::string recognise(SpeechRecognizer& recognizer, const std::vector<float>& audio) {
    Results results;
    auto request = recognizer.makeRequest();
    auto task = recognizer.startTask(request, results.handler());
    request->append(audio.data(), audio.size());
    request->endAudio();
    EXPECT_TRUE(results.waitForEnd());
    return results.finalText();
}

// The decoder adapts its cepstral mean to the microphone over the first
// dictations; the next run starts from what the last one learnt, so its first
// dictation is as good as the later ones were. A damaged estimate is ignored.
TEST(SphinxAdaptationTest, ARunStartsFromTheEstimateTheLastRunKept) {
    const auto recordings = sphinxtest::librivoxRecordings();
    ASSERT_EQ(recordings.size(), 5u);
    // The fourth recording is kept apart for measuring; the other four serve for adaptation, so
    // the gain cannot come from having heard the same audio before.
    const Recording& test = recordings[3];
    // The process id keeps test processes running at the same time apart. Ids are reused, so a
    // folder left by an earlier process is removed first.
    const fs::path state = fs::temp_directory_path() / ("murmel-state-" + std::to_string(getpid()));
    fs::remove_all(state);
    SphinxRecognizerOptions options;
    options.stateFolder = state;
    // A second view of the folder the recogniser writes to, used to see from outside what was
    // kept.
    const CepstralMeanStore store(state, "en-US");

    // One run: a recogniser and its dictations, then an empty one. The worker
    // writes the estimate after a final result and before the next
    // recognition, so the empty one waits for the writing.
    const auto run = [&](const SphinxRecognizerOptions& options,
                         const std::vector<const Recording*>& dictations) {
        // A new recogniser for each run, so that nothing but the state folder can carry the
        // estimate from one run to the next.
        SphinxSpeechRecognition recognition(options, SphinxModelLocations::in({}));
        auto recognizer = recognition.makeRecognizer("en-US");
        std::string text;
        for (const Recording* dictation : dictations) {
            text = recognise(*recognizer, dictation->audio);
        }
        // The text of this empty dictation is dropped; the caller gets that of the last real one.
        recognise(*recognizer, {});
        return text;
    };
    // The baseline: without a state folder the run starts from the model's own value and leaves no
    // file behind, as the next check confirms.
    const std::string fresh = run(SphinxRecognizerOptions{}, {&test});
    EXPECT_FALSE(store.load(13)) << "nothing kept yet";
    // A run that hears the other recordings.
    run(options, {&recordings[0], &recordings[1], &recordings[2], &recordings[4]});
    const auto kept = store.load(13);
    ASSERT_TRUE(kept) << "the estimate of the model's 13 cepstra is kept";
    // Read now, because the next run with these options replaces the file; the damaged versions
    // below are made from this text.
    std::ifstream in(store.file());
    const std::string keptText{std::istreambuf_iterator<char>(in), {}};

    // The next run's first dictation.
    const std::string adapted = run(options, {&test});
    // The two limits belong together. The adapted run must stay at or below 0.25 while the fresh
    // one reaches 0.35 or more; a recording that is recognised well without adaptation would prove
    // nothing.
    EXPECT_LE(wordErrorRate(test.reference, adapted), 0.25) << adapted;
    EXPECT_GE(wordErrorRate(test.reference, fresh), 0.35)
        << "the recording shows the difference: " << fresh;
    EXPECT_NE(store.load(13), kept) << "adapted further and kept again";

    const std::string header = "murmel-cepstral-mean 1\n";
    // What follows the header line: the numbers separated by spaces.
    const std::string values = keptText.substr(header.size());
    // Each entry breaks the file in one way. With values "a b c", cutting at the last space leaves
    // "a b", and replacing the text before the first space gives "nan b c", so the header stays
    // valid in both. The garbage literal is split because E is a hexadecimal digit and would
    // otherwise be read as part of the \x7f escape.
    const struct {
        const char* name;
        std::string text;
    } damaged[] = {
        {"garbage",
         "\x7f"
         "ELF\x02\x01"},
        {"a value short", header + values.substr(0, values.rfind(' ')) + "\n"},
        {"a value that is not a number", header + "nan" + values.substr(values.find(' '))},
    };
    for (const auto& file : damaged) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the run reads it. It is written anew each time because a run may replace it with its own
        // estimate.
        std::ofstream(store.file(), std::ios::trunc) << file.text;
        // Equal to the baseline text, which shows that the run started from the model's value and
        // took nothing from the damaged file.
        EXPECT_EQ(run(options, {&test}), fresh) << file.name;
    }
    fs::remove_all(state);
}

TEST(SphinxSpeechRecognitionTest, AuthorisationIsGranted) {
    SphinxSpeechRecognition recognition(XdgFolders::fromEnvironment());
    int status = -1;
    int calls = 0;
    // The answer is checked straight after the call without waiting, so the callback has to run
    // before requestAuthorization() returns.
    recognition.requestAuthorization([&](int answer) {
        status = answer;
        ++calls;
    });
    EXPECT_EQ(status, SpeechRecognition::kAuthorized);
    EXPECT_EQ(calls, 1);
}

// A temporary $XDG_DATA_HOME, restored afterwards.
class DataHome {
public:
    // The folder is named after the process alone, so only one DataHome may exist at a time. It
    // must be made before XdgFolders::fromEnvironment() is called, or the old value is read.
    DataHome() : path_(fs::temp_directory_path() / ("murmel-data-" + std::to_string(getpid()))) {
        fs::create_directories(path_ / "Murmel" / "models");
        if (const char* old = getenv("XDG_DATA_HOME")) {
            // Copied into a string, because the pointer from getenv() may become invalid once
            // setenv() changes the variable.
            old_ = old;
        }
        setenv("XDG_DATA_HOME", path_.c_str(), 1);
    }
    ~DataHome() {
        // An unset variable is kept apart from an empty one, so the environment ends up exactly as
        // it was.
        if (old_) {
            setenv("XDG_DATA_HOME", old_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        fs::remove_all(path_);
    }
    fs::path models() const { return path_ / "Murmel" / "models"; }

private:
    fs::path path_;
    std::optional<std::string> old_;
};

const fs::path kEnglish = "/usr/share/pocketsphinx/model/en-us";

// A model folder made of links to the Debian English model's parts.
void makeModel(const fs::path& folder, bool acoustic, bool language, bool dictionary) {
    // Links are enough for the search and the loading, and they save copying a large model. Each
    // false flag leaves out one part, which makes the folder an incomplete model. Removing the
    // folder later deletes the links and not the files they point to.
    fs::create_directories(folder);
    if (acoustic) {
        fs::create_directory_symlink(kEnglish / "en-us", folder / "acoustic");
    }
    if (language) {
        fs::create_symlink(kEnglish / "en-us.lm.bin", folder / "words.lm.bin");
    }
    if (dictionary) {
        fs::create_symlink(kEnglish / "cmudict-en-us.dict", folder / "words.dict");
    }
}

TEST(SphinxSpeechRecognitionTest, FindsTheSystemModelAndModelFoldersInTheDataHome) {
    DataHome home;
    makeModel(home.models() / "xx-TEST", true, true, true);
    makeModel(home.models() / "no-DICT", true, true, false);
    makeModel(home.models() / "no-LM", true, false, true);
    makeModel(home.models() / "no-AM", false, true, true);
    SphinxSpeechRecognition recognition(XdgFolders::fromEnvironment());

    // en-US comes from the system and xx-TEST from the data home; the three folders that lack a
    // part must not be listed.
    EXPECT_EQ(recognition.installedLanguages(), (std::vector<std::string>{"en-US", "xx-TEST"}));
    for (const char* missing :
         {"no-DICT", "no-LM", "no-AM", "de-DE", "", "..", "../models/xx-TEST"}) {
        // Besides incomplete and absent languages, the list holds names that are not languages.
        // "../models/xx-TEST" would lead to a complete model if it were joined to the folder's
        // path, so the name itself has to be refused.
        EXPECT_EQ(recognition.makeRecognizer(missing), nullptr) << missing;
    }
    auto recognizer = recognition.makeRecognizer("xx-TEST");
    ASSERT_TRUE(recognizer);
    EXPECT_EQ(recognizer->localeIdentifier(), "xx-TEST");
    EXPECT_TRUE(recognizer->isAvailable());
    // The model must stay in place while it loads: PocketSphinx ends the
    // process when its files vanish half-way.
    auto* sphinx = dynamic_cast<SphinxRecognizer*>(recognizer.get());
    ASSERT_TRUE(sphinx);
    // Loading goes on after makeRecognizer() returns, and leaving the test would delete the links.
    // hasLoaded() belongs to the concrete class, hence the cast above.
    while (!sphinx->hasLoaded()) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(recognizer->isAvailable());
}

TEST(SphinxModelsTest, PartsOfAModelFolder) {
    DataHome home;
    const fs::path folder = home.models() / "xx-TEST";
    fs::create_directories(folder / "am");
    // Each file holds a single character, so the parts must be recognised by their names and
    // places, not by their contents. notes.txt stands for a file that belongs to no part.
    for (const char* name : {"am/mdef", "b.dic", "a-phone.lm.bin", "z.lm", "notes.txt"}) {
        std::ofstream(folder / name) << "x";
    }
    auto model = SphinxModels::inFolder("xx-TEST", folder);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->acousticModel, folder / "am");
    // a-phone.lm.bin comes first in alphabetical order, so picking the first language model found
    // would fail here.
    EXPECT_EQ(model->languageModel, folder / "z.lm") << "a word model before a phone model";
    EXPECT_EQ(model->dictionary, folder / "b.dic");

    // The Debian model has its acoustic model in a subfolder and a phone
    // model beside the word model.
    auto english = SphinxModels::find(
        "en-US", SphinxModelLocations::in(XdgFolders::fromEnvironment().speechModels()));
    ASSERT_TRUE(english);
    EXPECT_EQ(english->acousticModel, kEnglish / "en-us");
    EXPECT_EQ(english->languageModel, kEnglish / "en-us.lm.bin");
    EXPECT_EQ(english->dictionary, kEnglish / "cmudict-en-us.dict");
}

TEST(SphinxModelsTest, DataHomeFallsBackToTheHomeFolder) {
    const char* oldData = getenv("XDG_DATA_HOME");
    const std::optional<std::string> saved =
        oldData ? std::optional<std::string>(oldData) : std::nullopt;
    // The XDG specification wants absolute paths and has relative ones ignored, so the default
    // below $HOME must be used.
    setenv("XDG_DATA_HOME", "relative/path", 1);
    const fs::path home = getenv("HOME");
    EXPECT_EQ(SphinxModelLocations::in(XdgFolders::fromEnvironment().speechModels()).userModels,
              home / ".local" / "share" / "Murmel" / "models");
    // An absolute path is taken as it stands; only the path is computed here, so /data need not
    // exist.
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(SphinxModelLocations::in(XdgFolders::fromEnvironment().speechModels()).userModels,
              fs::path("/data/Murmel/models"));
    if (saved) {
        setenv("XDG_DATA_HOME", saved->c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    // Recognisers made with the defaults check user models with this very
    // executable.
    if (auto status = murmel::SphinxModelCheck::runIfAsked(argc, argv)) {
        return *status;
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Recognisers made with the defaults keep their state here, not in the
    // user's folder.
    const auto state = std::filesystem::temp_directory_path() /
                       ("murmel-recognition-state-" + std::to_string(getpid()));
    // Set before any test runs, since the recognisers find their folders through the environment.
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    const int result = RUN_ALL_TESTS();
    // A recognition that outlived its recogniser may still be writing here.
    std::error_code ignored;
    // The overload with an error code does not throw on a file system error, so a file written
    // during the removal cannot change the outcome of the tests.
    std::filesystem::remove_all(state, ignored);
    return result;
}
