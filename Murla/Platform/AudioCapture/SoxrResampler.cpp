/*
 * Turns one rate of mono float samples into another by driving a single libsoxr state that lives
 * as long as the object. Creation checks the rates and builds that state; process() then pushes
 * buffers through it in order, and flush() drains the tail and resets it. Both append to the
 * caller's vector, growing it first and trimming it to what the library really produced.
 */
#include "Murla/Platform/AudioCapture/SoxrResampler.h"

#include <soxr.h>

#include <cmath>

void SoxrResampler::Deleter::operator()(soxr* resampler) const { soxr_delete(resampler); }

SoxrResampler::SoxrResampler(std::unique_ptr<soxr, Deleter> resampler, double inputRate, double outputRate)
    : resampler_(std::move(resampler)), inputRate_(inputRate), outputRate_(outputRate) {}

SoxrResampler::~SoxrResampler() = default;

std::expected<SoxrResampler, std::string> SoxrResampler::create(double inputRate, double outputRate) {
  // Written as a negated comparison so that NaN is refused along with zero and negative rates.
  if (!(inputRate > 0) || !(outputRate > 0)) return std::unexpected(std::string("invalid sample rate"));
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  // Medium quality: speech needs nothing finer, and its filter delay stays around a millisecond.
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
  soxr_error_t error = nullptr;
  soxr_t made = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr);
  if (!made || error) {
    if (made) soxr_delete(made);
    return std::unexpected(std::string(error ? error : "cannot create the resampler"));
  }
  return SoxrResampler(std::unique_ptr<soxr, Deleter>(made), inputRate, outputRate);
}

std::expected<void, std::string> SoxrResampler::process(std::span<const float> input, std::vector<float>& output) {
  const double ratio = outputRate_ / inputRate_;
  // The resampler may take the input in several bites; feed it until all of it is in.
  while (!input.empty()) {
    // Going from 32000 to 16000 Hz, 480 input samples give room for 240 + 32 = 272; the spare 32
    // take samples held back by earlier calls.
    const auto capacity = static_cast<std::size_t>(std::ceil(static_cast<double>(input.size()) * ratio)) + 32;
    const std::size_t start = output.size();
    output.resize(start + capacity);
    std::size_t consumed = 0, produced = 0;
    soxr_error_t error =
        soxr_process(resampler_.get(), input.data(), input.size(), &consumed, output.data() + start, capacity, &produced);
    output.resize(start + produced);
    if (error) return std::unexpected(std::string(error));
    // Without this exit, a call that neither takes nor gives samples would repeat forever.
    if (consumed == 0 && produced == 0) return std::unexpected(std::string("the resampler made no progress"));
    input = input.subspan(consumed);
  }
  return {};
}

std::expected<void, std::string> SoxrResampler::flush(std::vector<float>& output) {
  constexpr std::size_t chunk = 1024;
  // Null input tells libsoxr that the signal has ended. The bound keeps the loop finite, at 64 ×
  // 1024 = 65536 samples.
  for (int guard = 0; guard < 64; ++guard) {
    const std::size_t start = output.size();
    output.resize(start + chunk);
    std::size_t produced = 0;
    soxr_error_t error = soxr_process(resampler_.get(), nullptr, 0, nullptr, output.data() + start, chunk, &produced);
    output.resize(start + produced);
    if (error) return std::unexpected(std::string(error));
    if (produced == 0) break;
  }
  if (soxr_error_t error = soxr_clear(resampler_.get())) return std::unexpected(std::string(error));
  return {};
}
