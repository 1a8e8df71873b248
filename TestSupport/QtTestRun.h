#pragma once
// TestAudio::run for tests and rigs with a Qt event loop: the loop keeps turning while the program runs,
// so queued calls and the output of the test's other processes are handled meanwhile. Link MurlaTestAudio
// and Qt6::Test.
#include <QTest>

#include <chrono>
#include <string>
#include <vector>

#include "TestSupport/TestAudio.h"

namespace TestAudio {
// True when the program ran and exited with 0 within a minute (it is killed after that); its output is
// shown with the test's.
inline bool runWithEvents(const std::vector<std::string>& arguments) {
  return run(arguments, {std::chrono::minutes(1), [] { QTest::qWait(10); }, true}) == 0;
}
}  // namespace TestAudio
