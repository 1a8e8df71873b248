#pragma once
#include <cmath>
#include <span>

#include "Murla/Clients/Recording/RecordingClient.h"

// RMS and peak of a buffer as linear amplitudes; (0, 0) for an empty one. Summed in single precision in
// sample order.
inline Meter rmsAndPeak(std::span<const float> samples) {
  if (samples.empty()) return {};
  float sum = 0, peak = 0;
  for (float s : samples) {
    sum += s * s;
    peak = std::fmax(peak, std::fabs(s));
  }
  return {static_cast<double>(std::sqrt(sum / static_cast<float>(samples.size()))), static_cast<double>(peak)};
}
