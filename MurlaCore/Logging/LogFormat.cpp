/*
 * Formats numbers for log lines with snprintf; durations come from the steady clock, so wall-clock
 * changes cannot skew them.
 */
#include "MurlaCore/Logging/LogFormat.h"

#include <cstdio>

namespace LogFormat {

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string secondsSince(std::chrono::steady_clock::time_point start) {
  return fixed(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2);
}

}  // namespace LogFormat
