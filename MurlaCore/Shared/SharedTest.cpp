/*
 * Tests shared values and the client records that Dependencies hands out. The value tests open a
 * Scope first, so each starts from an empty registry and doesn't see what another left under
 * "counter". The tests that call unset operations install a handler that collects the issues, and
 * put the previous one back afterwards.
 */
#include "MurlaCore/Shared/Shared.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "MurlaCore/Shared/Dependencies.h"
#include "MurlaCore/Shared/Issue.h"
#include "MurlaCore/Shared/Operation.h"

namespace {

// The default differs from int's own zero, so reading 5 shows that makeDefault supplied the value.
const SharedKey<int> counterKey{"counter", [] { return 5; }};

TEST(Shared, EveryOpeningOfAKeyIsTheSameValue) {
  SharedRegistry::Scope scope;
  Shared<int> a(counterKey);
  Shared<int> b(counterKey);
  EXPECT_EQ(a.get(), 5);
  a.withLock([](int& v) { v = 7; });
  EXPECT_EQ(b.get(), 7);
}

TEST(Shared, ConcurrentIncrementsUnderTheLockAreNotLost) {
  SharedRegistry::Scope scope;
  Shared<int> value(counterKey);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each thread opens the key for itself, so registry lookups run concurrently too. The total
      // is the default plus every increment: 5 + 4 * 1000 = 4005.
      Shared<int> mine(counterKey);
      for (int i = 0; i < 1000; ++i) mine.withLock([](int& v) { ++v; });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(value.get(), 4005);
}

TEST(Shared, StorageLoadsOnFirstUseAndItsCompanionSeesChangesAsLongAsTheValueLives) {
  std::vector<int> seen;
  int loads = 0;
  int attached = 0;
  std::weak_ptr<void> companion;
  SharedKey<int> key{"bound", [] { return 0; }, [&]() -> std::optional<int> { ++loads; return 41; },
                     [&](const SharedAccess<int>& access) -> std::shared_ptr<void> {
                       ++attached;
                       // The companion is nothing but the subscription, so releasing it ends the
                       // observation. Its observer calls get(), which locks the value's mutex: it
                       // would deadlock if withLock still held that mutex while telling observers.
                       auto made = std::make_shared<Subscription>(
                           access.observe([&, get = access.get](const int&) { seen.push_back(get()); }));
                       companion = made;
                       return made;
                     }};
  {
    SharedRegistry::Scope scope;
    // Opening runs attach at once but leaves load to the first get().
    Shared<int> value(key);
    EXPECT_EQ(loads, 0) << "nothing is loaded before first use";
    EXPECT_EQ(value.get(), 41);
    value.withLock([](int& v) { v += 1; });
    value.withLock([](int&) {});  // no change, nothing to store
    // Finds the existing box under the name, so neither load nor attach runs again, and it reads
    // the changed 42 instead of the stored 41.
    Shared<int> again(key);
    EXPECT_EQ(again.get(), 42);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(attached, 1);
    EXPECT_EQ(seen, std::vector<int>{42}) << "the companion is told after the lock is released";
  }
  // The registry and both handles went with the block, so the box has no owner left and takes its
  // companion along.
  EXPECT_TRUE(companion.expired()) << "the companion goes with the value";
}

TEST(Shared, ObserversSeeChangesUntilTheirSubscriptionEnds) {
  SharedRegistry::Scope scope;
  Shared<int> value(counterKey);
  std::vector<int> seen;
  {
    auto subscription = value.observe([&](const int& v) { seen.push_back(v); });
    value.set(1);
    // Equal to the value already there, so withLock's comparison finds no change and the observer
    // is not called.
    value.set(1);
    value.set(2);
  }
  value.set(3);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(Shared, OpeningAKeyWithAnotherTypeIsAProgrammingError) {
  SharedRegistry::Scope scope;
  Shared<int> value(counterKey);
  // The registry compares the type stored with the name before it hands out the box, so the int
  // box is never cast to a string one.
  EXPECT_THROW(Shared<std::string>(SharedKey<std::string>{"counter"}), std::logic_error);
}

struct ExampleClient {
  Operation<int(int)> twice{"ExampleClient.twice"};
  Operation<void()> ping{"ExampleClient.ping"};
};

TEST(Dependencies, UnsetOperationsReportUnimplementedAndReturnDefaults) {
  std::vector<std::string> issues;
  auto previous = Issue::setHandler([&](const std::string& m) { issues.push_back(m); });
  Dependencies dependencies;
  EXPECT_EQ(dependencies.get<ExampleClient>().twice(3), 0);
  dependencies.get<ExampleClient>().ping();
  // The handler captures the local vector by reference, so it must be gone before the test
  // returns.
  Issue::setHandler(std::move(previous));
  EXPECT_EQ(issues, (std::vector<std::string>{"Unimplemented: 'ExampleClient.twice'", "Unimplemented: 'ExampleClient.ping'"}));
}

struct ExampleError {
  std::string operation;
  // Operation looks for this member at compile time and wraps its result as the error, so fetch
  // fails instead of succeeding with an empty string.
  static ExampleError unimplemented(std::string_view name) { return {std::string(name)}; }
};

TEST(Dependencies, UnsetOperationsAnsweringExpectedFailWithTheUnimplementedErrorWhereTheTypeHasOne) {
  std::vector<std::string> issues;
  auto previous = Issue::setHandler([&](const std::string& m) { issues.push_back(m); });
  Operation<std::expected<std::string, ExampleError>()> fetch{"ExampleClient.fetch"};
  Operation<std::expected<int, std::string>()> plain{"ExampleClient.plain"};
  const auto fetched = fetch();
  const auto plainResult = plain();
  Issue::setHandler(std::move(previous));
  ASSERT_FALSE(fetched.has_value());
  EXPECT_EQ(fetched.error().operation, "ExampleClient.fetch");
  EXPECT_EQ(plainResult, 0);  // no unimplemented() on the error type: the default value
  EXPECT_EQ(issues.size(), 2u);
}

TEST(Dependencies, SetValuesAreReturnedAndCopiesShareThem) {
  Dependencies dependencies;
  ExampleClient client;
  client.twice = [](int v) { return 2 * v; };
  dependencies.set(client);
  Dependencies copy = dependencies;
  EXPECT_TRUE(copy.has<ExampleClient>());
  EXPECT_EQ(copy.get<ExampleClient>().twice(21), 42);
}

}  // namespace
