#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace murmel {

// A fixed-size queue of float samples for exactly one writing thread and one
// reading thread. Neither side blocks, locks or allocates: the writer drops
// what does not fit and counts it.
class SampleRing {
public:
    explicit SampleRing(std::size_t capacity);

    SampleRing(const SampleRing&) = delete;
    SampleRing& operator=(const SampleRing&) = delete;

    std::size_t capacity() const { return capacity_; }

    // Writer side. Returns how many samples were stored; the rest is dropped.
    std::size_t write(const float* samples, std::size_t count);

    // Reader side. Moves up to `maxCount` samples into `out`, oldest first;
    // returns how many.
    std::size_t read(float* out, std::size_t maxCount);

    // Samples waiting for the reader (exact on the reader's thread).
    std::size_t available() const;

    // Samples the writer had to drop because the reader fell behind.
    std::size_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    std::size_t capacity_;
    std::unique_ptr<float[]> samples_;
    // Positions grow without wrapping; the slot is position % capacity.
    std::atomic<std::size_t> writePosition_{0};
    std::atomic<std::size_t> readPosition_{0};
    std::atomic<std::size_t> dropped_{0};
};

}  // namespace murmel
