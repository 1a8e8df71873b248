#pragma once
// Streaming conversion of one channel of 32-bit float samples from one rate to another (libsoxr). The
// filter state carries over from one call to the next, so consecutive buffers join without clicks. A
// ratio of 1 passes through the same path.
//
// Thread-safety: one thread at a time.
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct soxr;

class SoxrResampler {
 public:
  static std::expected<SoxrResampler, std::string> create(double inputRate, double outputRate);

  SoxrResampler(SoxrResampler&&) noexcept = default;
  SoxrResampler& operator=(SoxrResampler&&) noexcept = default;
  ~SoxrResampler();

  // Converts `input` and appends what the filter gives out to `output` (it may hold back a few samples
  // until the next call). `output` is made to hold up to ceil(n × ratio) + 32 new samples.
  std::expected<void, std::string> process(std::span<const float> input, std::vector<float>& output);

  // Ends the stream: appends the samples the filter still holds (up to a few tens of milliseconds), then
  // starts afresh for the next call of process().
  std::expected<void, std::string> flush(std::vector<float>& output);

  double inputRate() const { return inputRate_; }
  double outputRate() const { return outputRate_; }

 private:
  struct Deleter {
    void operator()(soxr* resampler) const;
  };
  SoxrResampler(std::unique_ptr<soxr, Deleter> resampler, double inputRate, double outputRate);

  std::unique_ptr<soxr, Deleter> resampler_;
  double inputRate_ = 0;
  double outputRate_ = 0;
};
