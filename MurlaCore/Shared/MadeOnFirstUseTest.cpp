/*
 * Checks that the maker runs a single time, whether make() or eight concurrent dereferences reach
 * it first, and that its captures are released once it has run.
 */
#include "MurlaCore/Shared/MadeOnFirstUse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(MadeOnFirstUse, MakesTheObjectOnceOnTheFirstUseOrTheEarlierMake) {
  for (const bool madeAhead : {false, true}) {
    SCOPED_TRACE(madeAhead ? "made ahead" : "made on first use");
    std::atomic<int> made = 0;
    MadeOnFirstUse<int> value([&] {
      ++made;
      return std::make_shared<int>(42);
    });
    EXPECT_EQ(made, 0);
    if (madeAhead) {
      value.make();
      EXPECT_EQ(made, 1);
    }
    // Callers that come together share the one object.
    std::vector<std::jthread> callers;
    std::atomic<int> seen = 0;
    for (int i = 0; i < 8; ++i) callers.emplace_back([&] { seen += *value; });
    // Destroying the jthreads joins them, so all eight have added their 42 before the sum is read.
    callers.clear();
    EXPECT_EQ(seen, 8 * 42);
    EXPECT_EQ(made, 1);
  }
}

TEST(MadeOnFirstUse, LetsTheMakerGoOnceItHasMadeTheObject) {
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  // The move leaves the maker as the only owner of held, so the weak pointer expires exactly when
  // the maker is destroyed.
  MadeOnFirstUse<int> value([held = std::move(held)] { return std::make_shared<int>(*held + 1); });
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(*value, 2);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
