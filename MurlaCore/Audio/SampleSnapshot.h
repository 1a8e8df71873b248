#pragma once
// A read-only view of samples that cannot change while the view lives: either a prefix of a growing
// LiveSampleBuffer, taken at one moment, or a list of samples of its own. Copying a snapshot copies a
// reference, not the samples; it keeps the samples it shows alive on its own.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class SampleSnapshot {
 public:
  SampleSnapshot() = default;
  // Takes the samples over (implicit, so a fixed list can stand where a snapshot is expected).
  SampleSnapshot(std::vector<float> samples) {  // NOLINT(google-explicit-constructor)
    auto owned = std::make_shared<const std::vector<float>>(std::move(samples));
    data_ = owned->data();
    size_ = owned->size();
    keepAlive_ = std::move(owned);
  }
  // `size` samples at `data`, valid for as long as `keepAlive` lives and never written below `size`.
  SampleSnapshot(std::shared_ptr<const void> keepAlive, const float* data, std::size_t size)
      : keepAlive_(std::move(keepAlive)), data_(data), size_(size) {}

  std::span<const float> samples() const { return {data_, size_}; }
  operator std::span<const float>() const { return samples(); }  // NOLINT(google-explicit-constructor)
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const float* begin() const { return data_; }
  const float* end() const { return data_ + size_; }
  const float& operator[](std::size_t i) const { return data_[i]; }

  friend bool operator==(const SampleSnapshot& a, const SampleSnapshot& b) {
    return std::ranges::equal(a.samples(), b.samples());
  }

 private:
  std::shared_ptr<const void> keepAlive_;
  const float* data_ = nullptr;
  std::size_t size_ = 0;
};
