/*
 * Keeps the newest samples of a stream in a fixed circle. append() advances the write index and
 * the valid count under one lock, and snapshot() counts back from that index to find the oldest
 * sample wanted.
 */
#include "Murla/Clients/Recording/FloatRingBuffer.h"

#include <algorithm>

void FloatRingBuffer::append(std::span<const float> samples) {
  if (samples.empty()) return;
  std::lock_guard lock(mutex_);
  const std::size_t capacity = buffer_.size();
  // Only the last `capacity` samples can survive; earlier ones would be overwritten anyway.
  if (samples.size() > capacity) {
    // Moves the index past the skipped samples as if they had been written: with capacity 100,
    // index 0 and 250 samples, (0 + 250 - 100) % 100 = 50.
    writeIndex_ = (writeIndex_ + samples.size() - capacity) % capacity;
    samples = samples.last(capacity);
  }
  const std::size_t first = std::min(samples.size(), capacity - writeIndex_);
  std::copy_n(samples.begin(), first, buffer_.begin() + static_cast<std::ptrdiff_t>(writeIndex_));
  std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(), buffer_.begin());
  writeIndex_ = (writeIndex_ + samples.size()) % capacity;
  validSampleCount_ = std::min(validSampleCount_ + samples.size(), capacity);
}

std::vector<float> FloatRingBuffer::snapshot(std::size_t count) const {
  std::lock_guard lock(mutex_);
  const std::size_t capacity = buffer_.size();
  const std::size_t k = std::min(validSampleCount_, count);
  std::vector<float> result;
  result.reserve(k);
  // Adding the capacity first keeps the unsigned subtraction from going below zero: (3,200 +
  // 16,000 - 7,200) % 16,000 = 12,000.
  const std::size_t start = (writeIndex_ + capacity - k) % capacity;
  for (std::size_t i = 0; i < k; ++i) result.push_back(buffer_[(start + i) % capacity]);
  return result;
}

void FloatRingBuffer::clear() {
  std::lock_guard lock(mutex_);
  writeIndex_ = 0;
  validSampleCount_ = 0;
}

std::size_t FloatRingBuffer::validSampleCount() const {
  std::lock_guard lock(mutex_);
  return validSampleCount_;
}

std::size_t FloatRingBuffer::writeIndex() const {
  std::lock_guard lock(mutex_);
  return writeIndex_;
}
