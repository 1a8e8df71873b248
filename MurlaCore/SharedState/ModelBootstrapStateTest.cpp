/*
 * These tests open shared values by key in several places and threads and check that all openings
 * of one name see one value. The first covers the bootstrap record and its observer, the second
 * the Boolean flags.
 */
#include "MurlaCore/SharedState/ModelBootstrapState.h"

#include <gtest/gtest.h>

#include <thread>

#include "MurlaCore/Shared/SharedFlags.h"

namespace {

TEST(ModelBootstrapState, OneValuePerNameStartingReady) {
  SharedRegistry::Scope scope;
  Shared<ModelBootstrapState> reader(modelBootstrapStateKey());
  EXPECT_EQ(reader.get(), (ModelBootstrapState{true, 1.0, std::nullopt, std::nullopt, std::nullopt}));

  // A change made on another thread through another opening is seen here, and observed.
  std::vector<double> seen;
  auto observation = reader.observe([&](const ModelBootstrapState& state) { seen.push_back(state.progress); });
  // The join below ends the writing thread before the checks run, so they need no waiting or
  // locking of their own.
  std::thread([] {
    Shared<ModelBootstrapState> writer(modelBootstrapStateKey());
    writer.withLock([](ModelBootstrapState& s) { s.isModelReady = false, s.progress = 0.25, s.modelIdentifier = "m"; });
  }).join();
  EXPECT_FALSE(reader.get().isModelReady);
  EXPECT_EQ(reader.get().modelIdentifier, "m");
  // One entry is expected: three fields change inside one withLock, which counts as one change,
  // and the starting progress of 1.0 is not reported to the observer.
  EXPECT_EQ(seen, std::vector<double>{0.25});
}

TEST(SharedFlags, EachFlagIsItsOwnValueStartingLowered) {
  SharedRegistry::Scope scope;
  for (const auto& key : {SharedFlags::isSettingHotKey(), SharedFlags::isSettingPasteLastTranscriptHotkey(),
                          SharedFlags::isRemappingScratchpadFocused(), SharedFlags::isReviewingTranscript()})
    EXPECT_FALSE(Shared<bool>(key).get()) << key.name;
  // Setting and reading go through separate openings, so the true read next comes from the value
  // kept under the name.
  Shared<bool>(SharedFlags::isReviewingTranscript()).set(true);
  EXPECT_TRUE(Shared<bool>(SharedFlags::isReviewingTranscript()).get());
  EXPECT_FALSE(Shared<bool>(SharedFlags::isSettingHotKey()).get());
}

}  // namespace
