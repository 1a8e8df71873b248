#include "Murla/Clients/KeyEventMonitor/SwallowableKeys.h"

#include <gtest/gtest.h>

// Every naming re-grabs keys on X11, so the same keys are named once, and nothing before the token.
TEST(SwallowableKeysTest, NamesKeysOnceTheTokenIsSetAndAgainOnlyWhenTheyChange) {
  const HotKey f5{KeyboardKey::f5, {}};
  std::vector<HotKey> current{f5};
  std::vector<std::vector<HotKey>> named;
  SwallowableKeys keys([&] { return current; });
  keys.update();

  KeyEventMonitorToken token;
  token.setSwallowableKeys = [&](std::vector<HotKey> k) { named.push_back(std::move(k)); };
  keys.setToken(token);
  keys.update();
  current.clear();
  keys.update();
  keys.update();
  current = {f5};
  keys.update();
  EXPECT_EQ(named, (std::vector<std::vector<HotKey>>{{f5}, {}, {f5}}));
}
