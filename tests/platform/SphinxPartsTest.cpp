// The recogniser's parts that need no model: the audio ring and where
// utterances are cut.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/sphinx/SampleRing.h"
#include "platform/sphinx/SphinxRequest.h"
#include "platform/sphinx/UtteranceSegmenter.h"

namespace {
// Counts allocations on the thread that asks for it.
thread_local bool countAllocations = false;
std::atomic<int> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (countAllocations) {
        ++allocations;
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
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
    EXPECT_EQ(ring.write(second, 5), 4u) << "one slot still holds 4";
    EXPECT_EQ(ring.dropped(), 1u);
    EXPECT_EQ(ring.available(), 5u);
    EXPECT_EQ(ring.read(out, 8), 5u);
    EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{4, 5, 6, 7, 8}));
    EXPECT_EQ(ring.read(out, 8), 0u);
}

TEST(SampleRingTest, OneWriterAndOneReaderOnTwoThreadsLoseAndReorderNothing) {
    SampleRing ring(1000);
    constexpr int kCount = 300'000;
    std::thread writer([&] {
        std::vector<float> buffer(97);
        int next = 0;
        while (next < kCount) {
            const int n = std::min<int>(buffer.size(), kCount - next);
            std::iota(buffer.begin(), buffer.begin() + n, float(next));
            // Retry what did not fit (the test writer may wait; the audio
            // thread never does).
            std::size_t done = 0;
            while (done < std::size_t(n)) {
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
            inOrder = inOrder && out[i] == float(expected);
            ++expected;
        }
    }
    writer.join();
    EXPECT_TRUE(inOrder);
}

TEST(SphinxRequestTest, AppendingNeitherAllocatesNorBlocks) {
    auto worker = std::make_shared<Wakeup>();
    SphinxRequest request(worker, 16000);
    std::vector<float> buffer(1024, 0.25f);
    std::thread audio([&] {
        countAllocations = true;
        for (int i = 0; i < 40; ++i) {  // more than fits: the rest is dropped
            request.append(buffer.data(), buffer.size());
        }
        countAllocations = false;
    });
    audio.join();
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(request.samples().available(), 16000u);
    EXPECT_TRUE(worker->waitFor(std::chrono::milliseconds(0))) << "the worker was woken";
    request.endAudio();
    EXPECT_TRUE(request.audioEnded());
    request.append(buffer.data(), buffer.size());
    EXPECT_EQ(request.samples().available(), 16000u) << "nothing after the end";
}

// Runs frames through a segmenter; returns the frame index of each cut.
struct Frames {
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
                segmenter.restart();
            }
        }
    }
    return result;
}

TEST(UtteranceSegmenterTest, CutsAtPausesAndQuietPointsOfLongSpeech) {
    const SegmentLimits limits{0.2, 4.0, 10.0, 0.15};
    struct Case {
        const char* name;
        std::vector<Frames> script;
        std::vector<int> expected;
    };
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

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
