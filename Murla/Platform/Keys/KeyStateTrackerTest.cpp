/*
 * Feeds scripted key changes to KeyStateTracker and compares the event each one gives, as text,
 * then checks which X11 grabs a set of chords turns into. Each sequence runs on one tracker from
 * its first step to its last, so an expected text depends on the steps before it. The grabs come
 * from a static function, so no X display is needed.
 */
#include "Murla/Platform/Keys/KeyStateTracker.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include "Murla/Platform/Keys/X11KeyMonitor.h"

namespace {

using Change = KeyStateTracker::Change;

// Modifiers are listed in the order modifiers() yields, not the order pressed: shift-right pressed
// before command-left still reads "command-left shift-right". An event without a key adds no name,
// which is why the release of S reads "up" and the modifiers only.
std::string describe(const std::optional<TapEvent>& event) {
  if (!event) return "none";
  std::string text;
  switch (event->type) {
    case TapEvent::Type::keyDown: text = "down"; break;
    case TapEvent::Type::keyUp: text = "up"; break;
    case TapEvent::Type::flagsChanged: text = "flags"; break;
    default: text = "other"; break;
  }
  if (event->keyEvent.key) text += " " + std::string(KeyboardKeys::name(*event->keyEvent.key));
  for (const Modifier& modifier : event->keyEvent.modifiers.modifiers()) text += " " + modifier.id();
  return text;
}

struct Step {
  int source;
  int code;
  Change change;
  const char* expected;
};

TEST(KeyStateTrackerTest, DecodesSequences) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"sides of each modifier",
       {{0, KEY_RIGHTSHIFT, Change::press, "flags shift-right"},
        {0, KEY_LEFTMETA, Change::press, "flags command-left shift-right"},
        {0, KEY_S, Change::press, "down s command-left shift-right"},
        {0, KEY_S, Change::release, "up command-left shift-right"},
        {0, KEY_LEFTMETA, Change::release, "flags shift-right"},
        {0, KEY_RIGHTSHIFT, Change::release, "flags"}}},
      {"a duplicate release is no change",
       {{0, KEY_LEFTALT, Change::press, "flags option-left"},
        {0, KEY_LEFTALT, Change::release, "flags"},
        {0, KEY_LEFTALT, Change::release, "none"},
        {0, KEY_A, Change::release, "none"}}},
      {"repeats of a key come as presses, of a modifier not at all",
       {{0, KEY_LEFTCTRL, Change::press, "flags control-left"},
        {0, KEY_LEFTCTRL, Change::repeat, "none"},
        {0, KEY_SPACE, Change::press, "down space control-left"},
        {0, KEY_SPACE, Change::repeat, "down space control-left"}}},
      {"a key held on two keyboards stays held until both let go",
       {{1, KEY_LEFTSHIFT, Change::press, "flags shift-left"},
        {2, KEY_LEFTSHIFT, Change::press, "flags shift-left"},
        {1, KEY_LEFTSHIFT, Change::release, "flags shift-left"},
        {2, KEY_LEFTSHIFT, Change::release, "flags"}}},
      {"fn only while its key is held; unnamed keys have no key",
       {{0, KEY_FN, Change::press, "flags fn-either"},
        {0, KEY_MUTE, Change::press, "down fn-either"},
        {0, KEY_FN, Change::release, "flags"}}},
  };
  for (const auto& c : cases) {
    // A new tracker for each case, so keys still held at the end of one (control and space in the
    // repeats case) do not leak into the next.
    KeyStateTracker tracker;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      EXPECT_EQ(describe(tracker.apply(step.source, step.code, step.change)), step.expected)
          << c.name << ", step " << i;
    }
  }
}

TEST(KeyStateTrackerTest, KeysHeldBeforeTheStartAreReleasedOnce) {
  KeyStateTracker tracker;
  const int held[] = {KEY_LEFTCTRL, KEY_C};
  // Seeds the held keys without an event, as the tap does at its start. The release of C then
  // still reports control, and control's own release gives a change rather than none.
  tracker.resetSource(0, held);
  EXPECT_EQ(describe(tracker.apply(0, KEY_C, Change::release)), "up control-left");
  EXPECT_EQ(describe(tracker.apply(0, KEY_LEFTCTRL, Change::release)), "flags");
  EXPECT_TRUE(tracker.heldCodes().empty());
}

TEST(X11GrabsTest, ChordsBecomeGrabsWithLockVariants) {
  constexpr std::uint16_t lock = 2, control = 4, alt = 8, numLock = 16, super = 64;
  auto grabs = X11KeyMonitor::grabsFor({HotKey{KeyboardKey::space, {Modifier::option, Modifier::command}}});
  // Space is evdev code 57, so X11 key code 65. A grab matches its modifier mask exactly, hence
  // the four lock variants of one chord.
  const std::set<X11Grab> space{{65, alt | super}, {65, alt | super | lock}, {65, alt | super | numLock},
                                {65, alt | super | lock | numLock}};
  EXPECT_EQ(grabs, space);

  // Modifier-only: each modifier key of the chord, on its sides, with the other modifiers held.
  grabs = X11KeyMonitor::grabsFor(
      {HotKey{std::nullopt, {Modifier{Modifier::Kind::option, Modifier::Side::right}, Modifier::control}}});
  std::set<std::pair<int, int>> plain;
  for (const auto& grab : grabs)
    if (!(grab.modifiers & (lock | numLock))) plain.insert({grab.keycode, grab.modifiers});
  // Right option has a side and gives one key, with control held; control has none and gives both
  // its keys, with option held. A key's own mask is left out, as it is not yet set when the key
  // goes down.
  const std::set<std::pair<int, int>> expected{
      {KEY_RIGHTALT + 8, control}, {KEY_LEFTCTRL + 8, alt}, {KEY_RIGHTCTRL + 8, alt}};
  EXPECT_EQ(plain, expected);
  // Three keys in four lock variants each.
  EXPECT_EQ(grabs.size(), 12u);

  EXPECT_TRUE(X11KeyMonitor::grabsFor({HotKey{std::nullopt, {Modifier::fn}}}).empty()) << "fn cannot be grabbed";
  EXPECT_TRUE(X11KeyMonitor::grabsFor({HotKey{KeyboardKey::atSign, {Modifier::shift}}}).empty())
      << "a key without a fixed place";
}

}  // namespace
