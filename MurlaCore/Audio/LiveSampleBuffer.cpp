/*
 * Appends samples to a block and hands out views of its written part. Release stores by the writer
 * pair with acquire loads by the readers, so a reader that sees a count also sees the samples
 * below it. Readers take the count from the very block they loaded, so the two match even if the
 * writer changes blocks in between.
 */
#include "MurlaCore/Audio/LiveSampleBuffer.h"

#include <algorithm>
#include <cstring>

struct LiveSampleBuffer::Block {
  std::unique_ptr<float[]> data;
  std::size_t capacity = 0;
  std::atomic<std::size_t> count{0};  // samples below it are written and never change
};

std::shared_ptr<LiveSampleBuffer::Block> LiveSampleBuffer::makeBlock(std::size_t capacity) {
  auto block = std::make_shared<Block>();
  block->data = std::make_unique_for_overwrite<float[]>(capacity);
  block->capacity = capacity;
  return block;
}

LiveSampleBuffer::LiveSampleBuffer(std::size_t initialCapacity)
    : block_(makeBlock(std::max<std::size_t>(initialCapacity, 1))), published_(block_) {}

void LiveSampleBuffer::append(std::span<const float> samples) {
  if (samples.empty()) return;
  const std::size_t count = block_->count.load(std::memory_order_relaxed);
  // With capacity 4 and 3 samples held, 2 more exceed the 1 left: the new block gets max(8, 5) =
  // 8. Another 20 then give max(16, 25) = 25.
  if (samples.size() > block_->capacity - count) {
    auto larger = makeBlock(std::max(block_->capacity * 2, count + samples.size()));
    std::memcpy(larger->data.get(), block_->data.get(), count * sizeof(float));
    // Must precede the pointer's release store, which publishes it; otherwise readers could see
    // the length fall to 0.
    larger->count.store(count, std::memory_order_relaxed);
    block_ = larger;
    published_.store(std::move(larger), std::memory_order_release);
  }
  std::memcpy(block_->data.get() + count, samples.data(), samples.size() * sizeof(float));
  block_->count.store(count + samples.size(), std::memory_order_release);
}

SampleSnapshot LiveSampleBuffer::snapshot() const {
  std::shared_ptr<const Block> block = published_.load(std::memory_order_acquire);
  const std::size_t count = block->count.load(std::memory_order_acquire);
  const float* data = block->data.get();
  return SampleSnapshot(std::move(block), data, count);
}

std::size_t LiveSampleBuffer::size() const {
  return published_.load(std::memory_order_acquire)->count.load(std::memory_order_acquire);
}
