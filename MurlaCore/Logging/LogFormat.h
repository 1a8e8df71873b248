#pragma once
// Numbers and durations as log lines write them.
#include <chrono>
#include <string>

namespace LogFormat {

// `value` with exactly `decimals` digits after the point: fixed(1.5, 3) is "1.500".
std::string fixed(double value, int decimals);

// The seconds since `start`, with two decimals ("0.42").
std::string secondsSince(std::chrono::steady_clock::time_point start);

}  // namespace LogFormat
