#pragma once
// The clock that reducers and effects read, injected through Dependencies so that tests control time.
//   now    the wall-clock date (recording start and stop times, history dates)
//   sleep  waits on the monotonic clock for the given time; answers false when the stop token fired
//          first (the caller was cancelled), true when the full time passed
// Clock::live() uses std::chrono::system_clock and steady_clock; TestClock (TestSupport/TestClock.h) moves only when
// a test advances it. Both operations may be called from any thread.
#include <chrono>
#include <stop_token>

#include "MurlaCore/Shared/Operation.h"

struct Clock {
  using Date = std::chrono::system_clock::time_point;

  Operation<Date()> now{"Clock.now"};
  Operation<bool(std::chrono::nanoseconds, std::stop_token)> sleep{"Clock.sleep"};

  static Clock live();
};
