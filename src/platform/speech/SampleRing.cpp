/*
 * Passes samples from one thread to another through a circular buffer. Each side advances only its
 * own position, storing it with release order after copying, and loads the other side's with
 * acquire order, so the samples are visible before the position that announces them.
 */
#include "platform/speech/SampleRing.h"

#include <algorithm>

namespace murmel {

// A capacity of 0 becomes 1, because positions are taken modulo the capacity.
SampleRing::SampleRing(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)),
      // Zero-filled, so every page is touched here and not on the audio thread.
      samples_(std::make_unique<float[]>(capacity_)) {}

std::size_t SampleRing::write(const float* samples, std::size_t count) {
    const std::size_t write = writePosition_.load(std::memory_order_relaxed);
    const std::size_t read = readPosition_.load(std::memory_order_acquire);
    const std::size_t room = capacity_ - (write - read);
    const std::size_t stored = std::min(count, room);
    const std::size_t start = write % capacity_;
    // Splits the copy at the buffer's end: with capacity 8 and position 14, four samples go to
    // slots 6 and 7, then 0 and 1.
    const std::size_t first = std::min(stored, capacity_ - start);
    std::copy_n(samples, first, samples_.get() + start);
    std::copy_n(samples + first, stored - first, samples_.get());
    writePosition_.store(write + stored, std::memory_order_release);
    if (stored < count) {
        dropped_.fetch_add(count - stored, std::memory_order_relaxed);
    }
    return stored;
}

std::size_t SampleRing::read(float* out, std::size_t maxCount) {
    const std::size_t read = readPosition_.load(std::memory_order_relaxed);
    const std::size_t write = writePosition_.load(std::memory_order_acquire);
    const std::size_t taken = std::min(maxCount, write - read);
    const std::size_t start = read % capacity_;
    const std::size_t first = std::min(taken, capacity_ - start);
    std::copy_n(samples_.get() + start, first, out);
    std::copy_n(samples_.get(), taken - first, out + first);
    // Stored after the copy; any earlier, the writer could overwrite slots still being read.
    readPosition_.store(read + taken, std::memory_order_release);
    return taken;
}

std::size_t SampleRing::available() const {
    return writePosition_.load(std::memory_order_acquire) -
           readPosition_.load(std::memory_order_relaxed);
}

}  // namespace murmel
