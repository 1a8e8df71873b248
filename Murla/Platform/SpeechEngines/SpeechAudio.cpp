/*
 * Turns audio into what the speech engines take. A file is read whole, its channels are averaged
 * into one, and the result is resampled when its rate differs from the speech rate. A separate
 * step makes 16-bit integers for engines that want them.
 */
#include "Murla/Platform/SpeechEngines/SpeechAudio.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

#include "Murla/Platform/AudioFile/AudioFileReader.h"

namespace SpeechAudio {

std::expected<std::vector<float>, SpeechEngineError> toSpeechSamples(std::span<const float> interleaved,
                                                                     int channels, int sampleRate) {
  if (channels < 1 || sampleRate < 1)
    return std::unexpected(SpeechEngineError{SpeechEngineError::Code::unsupportedAudio,
                                             "Audio without channels or sample rate"});
  // The division drops an incomplete last frame: 7 stereo samples make 3 frames.
  const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
  std::vector<float> mono(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0;
    for (int c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
    mono[f] = sum / static_cast<float>(channels);
  }
  // Averaging comes first, so the resampler handles one channel. Audio already at the speech rate,
  // or empty, skips it.
  if (sampleRate == speechSampleRate || mono.empty()) return mono;

  const double ratio = static_cast<double>(speechSampleRate) / sampleRate;
  // Rounded up with 16 samples to spare: 100 frames at 48 kHz need 33.3, so the buffer holds 34 +
  // 16 = 50. The resize below cuts it to what was produced.
  std::vector<float> out(static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio)) + 16);
  std::size_t produced = 0;
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = soxr_oneshot(sampleRate, speechSampleRate, 1, mono.data(), frames, nullptr, out.data(),
                                    out.size(), &produced, &io, &quality, nullptr);
  // The converter's error is a C string, null on success.
  if (error)
    return std::unexpected(SpeechEngineError{SpeechEngineError::Code::unsupportedAudio,
                                             std::string("Resampling failed: ") + error});
  out.resize(produced);
  return out;
}

std::vector<std::int16_t> toPcm16(std::span<const float> samples) {
  std::vector<std::int16_t> pcm(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Clamped after scaling, because 1.0 becomes 32768, one more than 16 bits can hold.
    const float scaled = std::clamp(samples[i] * 32768.0f, -32768.0f, 32767.0f);
    pcm[i] = static_cast<std::int16_t>(std::lrint(scaled));
  }
  return pcm;
}

std::expected<std::vector<float>, SpeechEngineError> loadSamples(const std::filesystem::path& path) {
  auto contents = readAudioFile(path);
  if (!contents)
    return std::unexpected(SpeechEngineError{SpeechEngineError::Code::unsupportedAudio, contents.error().message()});
  return toSpeechSamples(contents->samples, contents->channels, contents->sampleRate);
}

}  // namespace SpeechAudio
