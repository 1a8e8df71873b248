/*
 * Drives one chip through set() and reads back what it shows. The first test keeps the chip
 * hidden, so each change lands at once and the same chip can go through a table of hotkeys. The
 * second shows it and steps a clock by hand to look inside a transition. There the order matters:
 * clock first, then the starting hotkey, then the exposed window, since only a visible chip
 * animates.
 */
#include "Murla/Features/Settings/Views/HotKeyView.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {
using Kind = Modifier::Kind;
using Side = Modifier::Side;
using K = KeyboardKey;

// The side defaults to either, which is why the animation test meets the id "option-either".
constexpr Modifier m(Kind kind, Side side = Side::either) { return Modifier{kind, side}; }

TEST(HotKeyView, CapsHighlightAndPromptForEachHotkey) {
  struct Row {
    const char* name;
    Modifiers modifiers;
    std::optional<K> key;
    bool active;
    QStringList caps;
    bool prompt;
  };
  const QString hyper = QString::fromUtf8("\u2726");
  // Modifiers are also listed out of display order: control, shift, command has to read Super,
  // Shift, Ctrl. Since the chip is reused, a row also fails if something of the row before it
  // stays behind, such as the prompt or a cap.
  const std::vector<Row> rows{
      {"the default dictation hotkey", {m(Kind::option)}, std::nullopt, false, {"Alt"}, false},
      {"Super, Alt, Shift and Ctrl", {m(Kind::command), m(Kind::option), m(Kind::shift), m(Kind::control)},
       std::nullopt, false, {hyper}, false},
      {"the four with fn", {m(Kind::command), m(Kind::option), m(Kind::shift), m(Kind::control), m(Kind::fn)},
       std::nullopt, false, {hyper}, false},
      {"three of the four", {m(Kind::control), m(Kind::shift), m(Kind::command)}, std::nullopt, false,
       {"Super", "Shift", "Ctrl"}, false},
      {"Super and Shift with A", {m(Kind::shift), m(Kind::command)}, K::a, false, {"Super", "Shift", "A"}, false},
      {"Ctrl sorts after Shift", {m(Kind::control), m(Kind::shift)}, K::a, false, {"Shift", "Ctrl", "A"}, false},
      {"both Shift keys", {m(Kind::shift, Side::right), m(Kind::shift, Side::left)}, std::nullopt, false,
       {"Shift", "Shift"}, false},
      {"fn alone", {m(Kind::fn)}, std::nullopt, false, {"fn"}, false},
      {"a key named after its PC label", {m(Kind::control)}, K::delete_, false, {"Ctrl", "BACKSPACE"}, false},
      {"recording, nothing held", {}, std::nullopt, true, {}, true},
      {"recording, a modifier held", {m(Kind::option, Side::left)}, std::nullopt, true, {"Alt"}, false},
      {"nothing to show", {}, std::nullopt, false, {}, false},
  };
  HotKeyView chip;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    chip.set(row.modifiers, row.key, row.active);
    EXPECT_EQ(chip.capTexts(), row.caps);
    EXPECT_EQ(chip.showsPrompt(), row.prompt);
    EXPECT_EQ(chip.isHighlighted(), row.active);
    EXPECT_EQ(chip.sizeHint().height(), 48 + 2 * 8) << "an empty chip keeps the height of one with caps";
    EXPECT_FALSE(chip.isAnimating()) << "a chip out of sight jumps to what it shows";
  }
  // The left key's cap comes first.
  const auto both = HotKeyView::caps({m(Kind::shift, Side::right), m(Kind::shift, Side::left)}, std::nullopt);
  // Stops the test here on a wrong count, as the next line indexes into the vector.
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].id, "shift-left");
}

// A cap is told apart by its modifier's side as well: a change of side fades the old cap out while the
// new one comes in, although both read the same.
TEST(HotKeyView, ChangesAnimateCapByCap) {
  // Declared before the chip, which reads it through the lambda, so it outlives the chip.
  double now = 100;
  HotKeyView chip;
  chip.setClock([&] { return now; });
  // Set while hidden, so this cap is simply there and no fade of its own disturbs the ids checked
  // below.
  chip.set({m(Kind::option)}, std::nullopt, false);
  chip.resize(300, 64);
  chip.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&chip));
  EXPECT_EQ(chip.drawnCapIds(), (std::vector<std::string>{"option-either"}));

  chip.set({m(Kind::option, Side::left)}, std::nullopt, false);
  EXPECT_TRUE(chip.isAnimating());
  now += 0.05;
  // At 0.05 s both caps are drawn: the arriving one in its place in the row, the leaving one after
  // it. capTexts() already gives the end state, a single "Alt".
  EXPECT_EQ(chip.drawnCapIds(), (std::vector<std::string>{"option-left", "option-either"}));
  EXPECT_EQ(chip.capTexts(), QStringList{"Alt"});
  now += 2;
  // Moving the clock does not stop the timer by itself. The event loop has to run so that a tick
  // can see that the 2 s are past the animation's end.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !chip.isAnimating(); }, 1000));
  EXPECT_EQ(chip.drawnCapIds(), (std::vector<std::string>{"option-left"}));

  // Starting a recording: the cap leaves as the prompt and the tint come in.
  chip.set({}, std::nullopt, true);
  now += 0.05;
  EXPECT_EQ(chip.drawnCapIds(), (std::vector<std::string>{"option-left"}));
  EXPECT_TRUE(chip.showsPrompt());
  now += 2;
  EXPECT_TRUE(QTest::qWaitFor([&] { return !chip.isAnimating(); }, 1000));
  EXPECT_TRUE(chip.drawnCapIds().empty());
}

}  // namespace
