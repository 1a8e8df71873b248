/*
 * Checks the record's starting value under its shared key, its equality and its JSON form. The
 * JSON test compares the exact text, then round trips, then inputs that must be refused.
 */
#include "MurlaCore/Permissions/HotkeyPermissionState.h"

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

TEST(HotkeyPermissionState, StartsUndeterminedInTheDistantPast) {
  SharedRegistry::Scope scope;
  // Copies the record, since the temporary Shared ends with this statement.
  const HotkeyPermissionState initial = Shared<HotkeyPermissionState>(hotkeyPermissionStateKey()).get();
  EXPECT_EQ(initial.accessibility, PermissionStatus::notDetermined);
  EXPECT_EQ(initial.inputMonitoring, PermissionStatus::notDetermined);
  EXPECT_LT(initial.lastUpdated, sys_days{year{1970} / 1 / 1});

  const auto now = system_clock::now();
  const HotkeyPermissionState first{PermissionStatus::granted, PermissionStatus::denied, now};
  HotkeyPermissionState later = first;
  later.lastUpdated = now + milliseconds(100);
  // The time takes part in equality, so a repeated publication of unchanged flags still counts as
  // a change of value.
  EXPECT_NE(first, later) << "the same flags published at another time are another value";
}

TEST(HotkeyPermissionState, JSONForm) {
  // Ninety seconds after the reference date of 2001-01-01, hence 90.0 in the text below.
  const HotkeyPermissionState state{PermissionStatus::granted, PermissionStatus::denied,
                                    sys_days{year{2001} / 1 / 1} + seconds(90)};
  EXPECT_EQ(JSONCoding::serialize(state.toJSON()),
            R"({"accessibility":{"granted":{}},"inputMonitoring":{"denied":{}},"lastUpdated":90.0})");
  EXPECT_EQ(HotkeyPermissionState::fromJSON(state.toJSON()), state);
  // The default date lies in 1800, so this round trip also covers a negative number of seconds.
  EXPECT_EQ(HotkeyPermissionState::fromJSON(HotkeyPermissionState{}.toJSON()), HotkeyPermissionState{});
  // In turn: no date, two case names in one status, a status given as a plain string, and no
  // accessibility.
  for (const char* bad : {R"({"accessibility":{"granted":{}},"inputMonitoring":{"denied":{}}})",
                          R"({"accessibility":{"granted":{},"denied":{}},"inputMonitoring":{"denied":{}},"lastUpdated":1})",
                          R"({"accessibility":"granted","inputMonitoring":{"denied":{}},"lastUpdated":1})",
                          R"({"inputMonitoring":{"denied":{}},"lastUpdated":1})"})
    EXPECT_FALSE(HotkeyPermissionState::fromJSON(JSONCoding::parse(bad).value())) << bad;
}

}  // namespace
