// The recogniser's parts that need no model: the audio ring, where
// utterances are cut and the file that keeps the cepstral mean.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/speech/SampleRing.h"
#include "platform/speech/StreamingRequest.h"
#include "platform/speech/UtteranceSegmenter.h"
#include "platform/sphinx/CepstralMeanStore.h"

namespace {
// Counts allocations on the thread that asks for it.
thread_local bool countAllocations = false;
// Atomic because the audio thread counts and the main thread reads. The flag above is per thread,
// so what the test framework allocates elsewhere is not counted.
std::atomic<int> allocations{0};
}  // namespace

// Replaces the global allocation function for the whole program, so allocations inside the library
// code under test are seen as well.
void* operator new(std::size_t size) {
    if (countAllocations) {
        ++allocations;
    }
    // `malloc(0)` may return null, but `operator new` has to return a valid pointer even for size
    // zero, so at least one byte is asked for.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
// The compiler may call this sized form instead of the plain one. Both have to use `free`, because
// the memory comes from `malloc`.
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace murmel {
namespace {

TEST(SampleRingTest, KeepsOrderAcrossTheWrapAndDropsWhatDoesNotFit) {
    SampleRing ring(5);
    const float first[] = {1, 2, 3, 4};
    EXPECT_EQ(ring.write(first, 4), 4u);
    float out[8] = {};
    EXPECT_EQ(ring.read(out, 3), 3u);
    EXPECT_EQ(out[2], 3.0f);
    const float second[] = {5, 6, 7, 8, 9};
    // Of five slots one still holds 4, so 5, 6, 7 and 8 go in, round the end of the ring, and 9 is
    // dropped and counted.
    EXPECT_EQ(ring.write(second, 5), 4u) << "one slot still holds 4";
    EXPECT_EQ(ring.dropped(), 1u);
    EXPECT_EQ(ring.available(), 5u);
    EXPECT_EQ(ring.read(out, 8), 5u);
    EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{4, 5, 6, 7, 8}));
    EXPECT_EQ(ring.read(out, 8), 0u);
}

TEST(SampleRingTest, OneWriterAndOneReaderOnTwoThreadsLoseAndReorderNothing) {
    SampleRing ring(1000);
    // Each sample carries its own index. A float holds whole numbers exactly up to 2^24, so
    // 300,000 of them can be compared with `==`.
    constexpr int kCount = 300'000;
    std::thread writer([&] {
        // Neither 97 nor the reader's 64 divides the ring's 1000, so the blocks meet the end of
        // the ring at ever different places.
        std::vector<float> buffer(97);
        int next = 0;
        while (next < kCount) {
            const int n = std::min<int>(buffer.size(), kCount - next);
            std::iota(buffer.begin(), buffer.begin() + n, float(next));
            // Retry what did not fit (the test writer may wait; the audio
            // thread never does).
            std::size_t done = 0;
            while (done < std::size_t(n)) {
                // `write` may take only part of the block, or nothing while the ring is full. The
                // next attempt goes on behind what was taken.
                done += ring.write(buffer.data() + done, n - done);
            }
            next += n;
        }
    });
    std::vector<float> out(64);
    int expected = 0;
    bool inOrder = true;
    while (expected < kCount) {
        const std::size_t n = ring.read(out.data(), out.size());
        for (std::size_t i = 0; i < n; ++i) {
            // One lost, doubled or swapped sample breaks the match with the running index, and the
            // flag then stays false.
            inOrder = inOrder && out[i] == float(expected);
            ++expected;
        }
    }
    writer.join();
    EXPECT_TRUE(inOrder);
}

TEST(StreamingRequestTest, AppendingNeitherAllocatesNorBlocks) {
    auto worker = std::make_shared<Wakeup>();
    StreamingRequest request(worker, 16000);
    std::vector<float> buffer(1024, 0.25f);
    std::thread audio([&] {
        // Set inside the thread, as the flag is per thread. The allocations for starting the
        // thread itself are thus left out.
        countAllocations = true;
        for (int i = 0; i < 40; ++i) {  // more than fits: the rest is dropped
            request.append(buffer.data(), buffer.size());
        }
        countAllocations = false;
    });
    audio.join();
    EXPECT_EQ(allocations.load(), 0);
    // 40 blocks of 1024 are 40960 samples for 16000 places. Fifteen blocks fill 15360, the
    // sixteenth adds 640 and the rest is dropped.
    EXPECT_EQ(request.samples().available(), 16000u);
    // A wait of zero length succeeds only because the wake-up given earlier was kept.
    EXPECT_TRUE(worker->waitFor(std::chrono::milliseconds(0))) << "the worker was woken";
    request.endAudio();
    EXPECT_TRUE(request.audioEnded());
    request.append(buffer.data(), buffer.size());
    EXPECT_EQ(request.samples().available(), 16000u) << "nothing after the end";
}

// Runs frames through a segmenter; returns the frame index of each cut.
struct Frames {
    // A run of `count` frames that all have the same values.
    bool inSpeech;
    double energyDb;
    int count;
};

std::vector<int> cuts(UtteranceSegmenter& segmenter, const std::vector<Frames>& script) {
    std::vector<int> result;
    int index = 0;
    for (const auto& part : script) {
        for (int i = 0; i < part.count; ++i, ++index) {
            if (segmenter.frame(part.inSpeech, part.energyDb)) {
                result.push_back(index);
                // Starts the next utterance in the segmenter. The index runs on, so cuts are
                // counted from the start of the script.
                segmenter.restart();
            }
        }
    }
    return result;
}

TEST(UtteranceSegmenterTest, CutsAtPausesAndQuietPointsOfLongSpeech) {
    // In seconds: the pause that ends an utterance at any length, the length from which a shorter
    // quiet stretch will do, the maximum length, and that shorter stretch. A frame lasts 10 ms, so
    // these are 20, 400, 1000 and 15 frames.
    const SegmentLimits limits{0.2, 4.0, 10.0, 0.15};
    struct Case {
        const char* name;
        std::vector<Frames> script;
        std::vector<int> expected;
    };
    // Expected cuts are frame indexes from zero. With 50 frames of silence and 100 of speech, the
    // quiet frames start at index 150, and the twentieth of them, 50 + 100 + 19 = 169, completes
    // the 200 ms. The maximum counts from the start of speech, so it falls on 50 + 999 and not on
    // 999.
    const Case cases[] = {
        {"silence alone is no utterance", {{false, 20, 500}}, {}},
        {"the detector's end of speech ends the utterance",
         {{false, 20, 50}, {true, 70, 300}, {false, 20, 100}},
         {350}},
        {"a 200 ms pause ends it at any length",
         {{false, 20, 50}, {true, 70, 100}, {true, 22, 30}, {true, 70, 100}},
         {50 + 100 + 19}},
        {"a 150 ms stretch in short speech is no cut",
         {{false, 20, 50}, {true, 70, 100}, {true, 22, 15}, {true, 70, 100}},
         {}},
        {"after four seconds a 150 ms quiet stretch ends it",
         {{false, 20, 50}, {true, 70, 450}, {true, 22, 15}, {true, 70, 100}},
         {50 + 450 + 14}},
        {"a 100 ms stretch is too short even then",
         {{false, 20, 50}, {true, 70, 450}, {true, 22, 10}, {true, 70, 100}},
         {}},
        {"long speech without quiet ends at the maximum",
         {{false, 20, 50}, {true, 70, 1200}},
         {50 + 999}},
        {"near the maximum a less quiet stretch will do",
         {{false, 20, 50}, {true, 70, 900}, {true, 45, 15}, {true, 70, 50}},
         {50 + 900 + 14}},
        {"the same stretch early in the search is no cut",
         {{false, 20, 50}, {true, 70, 450}, {true, 45, 15}, {true, 70, 50}},
         {}},
    };
    for (const auto& c : cases) {
        UtteranceSegmenter segmenter(limits);
        EXPECT_EQ(cuts(segmenter, c.script), c.expected) << c.name;
    }
}

TEST(UtteranceSegmenterTest, HoldsBackTheLookBehindBeforeTheMaximum) {
    struct Case {
        double lookBehind;
        int heldFrames;
    };
    // 0.5 s before a 3 s maximum; never more than half the maximum.
    for (const Case c : {Case{0.5, 50}, Case{0.0, 0}, Case{2.5, 150}}) {
        // With a 3 s maximum, 0.5 s gives 50 frames, while 2.5 s is held to half the maximum, 150
        // frames.
        UtteranceSegmenter segmenter({0.2, 2.0, 3.0, 0.15, c.lookBehind});
        EXPECT_EQ(segmenter.lookBehindFrames(), c.heldFrames);
        // Without a look-behind the segmenter cuts at the maximum itself.
        for (int i = 0; i < 50; ++i) {  // the room before the speech
            segmenter.frame(false, 20);
        }
        int speech = 0;
        bool cut = false;
        // The energy stays at 70, so there is no quiet point to cut at and only the length can end
        // this loop.
        while (!segmenter.nearMaximum() && !cut) {
            cut = segmenter.frame(true, 70);
            ++speech;
        }
        // The 50 silent frames do not count. Holding back 50 frames stops the loop after 250
        // frames of speech, and holding back none lets it run to a cut at 300.
        EXPECT_EQ(speech, 300 - c.heldFrames) << c.lookBehind;
        EXPECT_EQ(cut, c.heldFrames == 0) << c.lookBehind;
        segmenter.restart();
        EXPECT_FALSE(segmenter.nearMaximum()) << "a new utterance";
    }
}

TEST(CepstralMeanStoreTest, ReadsOnlyAWholeFiniteEstimateOfTheRightLength) {
    const std::string header = "murmel-cepstral-mean 1\n";
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // The bad texts each break one rule: the exact header with its version, the number of values,
    // numbers read to their last character, and a plausible range. 1e30 is finite, so only the
    // range rules it out.
    const Case cases[] = {
        {"three values", header + "41.5 -5.25 0.125\n", true},
        {"any spacing, no final line break", header + "  41.5\t-5.25\n0.125", true},
        {"empty", "", false},
        {"values without the header", "41.5 -5.25 0.125\n", false},
        {"another version", "murmel-cepstral-mean 2\n41.5 -5.25 0.125\n", false},
        {"too few", header + "41.5 -5.25\n", false},
        {"too many", header + "41.5 -5.25 0.125 1\n", false},
        {"not a number", header + "41.5 x 0.125\n", false},
        {"a number with trailing letters", header + "41.5 -5.25f 0.125\n", false},
        {"a decimal comma", header + "41,5 -5.25 0.125\n", false},
        {"nan", header + "nan -5.25 0.125\n", false},
        {"infinity", header + "inf -5.25 0.125\n", false},
        {"far outside a cepstrum", header + "41.5 -5.25 1e30\n", false},
        {"binary garbage", std::string("\0\xff\x13murmel", 9), false},
    };
    for (const auto& c : cases) {
        const auto mean = CepstralMeanStore::parse(c.text, 3);
        EXPECT_EQ(mean.has_value(), c.valid) << c.name;
        // The three values are exact in binary, so they can be compared without a tolerance.
        if (mean && c.valid) {
            EXPECT_EQ(*mean, (std::vector<float>{41.5f, -5.25f, 0.125f})) << c.name;
        }
    }
}

TEST(CepstralMeanStoreTest, SavesWholeFilesThatReadBackExactly) {
    namespace fs = std::filesystem;
    const fs::path state = fs::temp_directory_path() / ("murmel-cmn-" + std::to_string(getpid()));
    // Clears what an earlier run with the same process id may have left, as the first load has to
    // find no file.
    fs::remove_all(state);
    const CepstralMeanStore store(state, "en-US");
    EXPECT_EQ(store.file(), state / "speech" / "en-US.cmn");
    EXPECT_FALSE(store.load(13)) << "no file yet";

    std::vector<float> mean(13);
    for (std::size_t i = 0; i < mean.size(); ++i) {
        // The neighbour of a plain quotient needs the full precision of a float, so a file written
        // with too few digits would not read back equal. The signs alternate to cover negative
        // values.
        mean[i] = std::nextafter(41.0f / float(i + 1), -1.0f) * (i % 2 ? -1.0f : 1.0f);
    }
    ASSERT_TRUE(store.save(mean)) << "creates the folders";
    EXPECT_EQ(store.load(13), mean) << "every bit of every value";
    // The length asked for has to match the file, so a mean saved for 13 values is not cut down to
    // 12.
    EXPECT_FALSE(store.load(12)) << "another model's cepstrum size";
    mean[0] = 40.0f;
    ASSERT_TRUE(store.save(mean));
    EXPECT_EQ(store.load(13), mean) << "replaced";
    // A save may leave nothing but the finished file in the folder, even after replacing an older
    // one.
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(state / "speech")) {
        files.push_back(entry.path());
    }
    EXPECT_EQ(files, std::vector<fs::path>{store.file()}) << "nothing left beside it";

    // A folder where the file should be: nothing is saved, nothing read.
    fs::remove(store.file());
    fs::create_directory(store.file());
    // The failure has to come back as a result, not as an exception.
    EXPECT_FALSE(store.save(mean));
    EXPECT_FALSE(store.load(13));
    fs::remove_all(state);
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
