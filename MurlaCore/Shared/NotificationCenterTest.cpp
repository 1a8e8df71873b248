/*
 * Checks delivery by name in registration order, and that cancelling works both between posts and
 * from inside the observer being called.
 */
#include "MurlaCore/Shared/NotificationCenter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(NotificationCenter, PostsReachTheObserversOfThatNameUntilTheyUnsubscribe) {
  NotificationCenter center;
  std::vector<std::string> calls;
  auto first = center.observe(Notifications::updateAppMode, [&] { calls.push_back("first"); });
  auto second = center.observe(Notifications::updateAppMode, [&] { calls.push_back("second"); });
  auto other = center.observe("Other", [&] { calls.push_back("other"); });
  center.post("UpdateAppMode");
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));

  calls.clear();
  first.cancel();
  center.post(Notifications::updateAppMode);
  center.post("Nobody listens");
  EXPECT_EQ(calls, (std::vector<std::string>{"second"}));
}

TEST(NotificationCenter, AnObserverMayUnsubscribeItselfDuringAPost) {
  NotificationCenter center;
  int calls = 0;
  // Declared ahead of the registration so that the lambda can capture it by reference.
  Subscription subscription;
  subscription = center.observe("X", [&] {
    ++calls;
    // This erases the registered function while post runs its own copy, so the captures stay
    // alive; the second post then finds nobody.
    subscription.cancel();
  });
  center.post("X");
  center.post("X");
  EXPECT_EQ(calls, 1);
}

}  // namespace
