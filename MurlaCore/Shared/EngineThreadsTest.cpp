/*
 * Tests the arithmetic and the parsing with fixed numbers, so the results do not depend on the
 * load of the machine that runs them.
 */
#include "MurlaCore/Shared/EngineThreads.h"

#include <gtest/gtest.h>

// The runnable count includes the caller: 9 runnable on 8 cores means 8 others and no free core,
// which is still raised to one thread.
TEST(EngineThreadsTest, TakesTheFreeCoresUpToTheCapAndNeverNone) {
  const struct {
    const char* name;
    unsigned cores, runnable;
    int cap, expected;
  } cases[] = {
      {"idle 8 cores, foreground", 8, 1, EngineThreads::foregroundCap, 4},
      {"idle 8 cores, preview", 8, 1, EngineThreads::previewCap, 2},
      {"6 of 8 cores busy", 8, 7, EngineThreads::foregroundCap, 2},
      {"every core busy", 8, 9, EngineThreads::foregroundCap, 1},
      {"far more runnable than cores", 8, 44, EngineThreads::foregroundCap, 1},
      {"one core", 1, 1, EngineThreads::foregroundCap, 1},
      {"a runnable count of zero", 2, 0, EngineThreads::foregroundCap, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(EngineThreads::choose(c.cores, c.runnable, c.cap), c.expected) << c.name;
}

// The broken lines cover empty text, a missing fourth field, a count that is no number and a
// missing slash.
TEST(EngineThreadsTest, ReadsTheRunnableCountOfTheLoadLine) {
  EXPECT_EQ(EngineThreads::runnableThreads("0.52 0.58 0.59 3/561 12345\n"), 3u);
  EXPECT_EQ(EngineThreads::runnableThreads("57.66 52.22 44.51 44/505 2859"), 44u);
  for (const char* broken : {"", "0.52 0.58 0.59", "0.52 0.58 0.59 x/561 1", "0.52 0.58 0.59 3561 1"})
    EXPECT_EQ(EngineThreads::runnableThreads(broken), std::nullopt) << '"' << broken << '"';
}
