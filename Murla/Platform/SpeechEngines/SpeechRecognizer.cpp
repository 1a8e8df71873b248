/*
 * Joins recognised segments into one text and turns engine times into millisecond segments that
 * fit the audio.
 */
#include "Murla/Platform/SpeechEngines/SpeechRecognizer.h"

#include <algorithm>

std::string Recognition::text(std::string_view separator) const {
  std::string joined;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) joined += separator;
    joined += segments[i].text;
  }
  return joined;
}

RecognizedSegment SpeechEngines::boundedSegment(std::string text, std::int64_t startCentiseconds,
                                                std::int64_t endCentiseconds, std::size_t sampleCount) {
  // 24000 samples make 1500 ms: times 120 and 200 become 1200 and 1500. Clamping the end from
  // start upwards keeps it from preceding the start.
  const std::int64_t length = static_cast<std::int64_t>(sampleCount) * 1000 / speechSampleRate;
  std::int64_t start = std::clamp<std::int64_t>(startCentiseconds * 10, 0, length);
  std::int64_t end = std::clamp<std::int64_t>(endCentiseconds * 10, start, length);
  return {std::move(text), start, end};
}
