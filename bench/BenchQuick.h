#pragma once
// Iteration counts and waits of the benchmarks that take real time (a launch, a recording, speech played
// in real time, a stretch of idling). CTest runs every benchmark only to notice one that broke and sets
// MURLA_BENCH_QUICK: each such case then runs once and waits at most a second. Run by hand, they take
// the counts and waits given.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

inline bool benchQuick() {
  static const bool quick = std::getenv("MURLA_BENCH_QUICK") != nullptr;
  return quick;
}

inline benchmark::IterationCount benchIterations(benchmark::IterationCount measured) {
  return benchQuick() ? 1 : measured;
}

inline std::chrono::milliseconds benchWait(std::chrono::milliseconds measured) {
  return benchQuick() ? std::min(measured, std::chrono::milliseconds(1000)) : measured;
}
