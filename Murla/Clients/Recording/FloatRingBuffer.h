#pragma once
// The last second of keep-warm audio (16,000 samples at 16 kHz), from which a recording takes its
// pre-roll. Allocated once and written in place; once full, the oldest samples are overwritten.
//
// Thread-safety: every member takes the buffer's own lock.
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

class FloatRingBuffer {
 public:
  explicit FloatRingBuffer(std::size_t capacity = 16000) : buffer_(capacity, 0.0f) {}

  void append(std::span<const float> samples);
  // The most recent min(count, valid) samples, oldest first; the ring is not changed.
  std::vector<float> snapshot(std::size_t count) const;
  // Forgets the samples (their values stay in memory but no longer count).
  void clear();

  std::size_t capacity() const { return buffer_.size(); }
  std::size_t validSampleCount() const;
  std::size_t writeIndex() const;

 private:
  mutable std::mutex mutex_;
  std::vector<float> buffer_;
  std::size_t writeIndex_ = 0;
  std::size_t validSampleCount_ = 0;
};
