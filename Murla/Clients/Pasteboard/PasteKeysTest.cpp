/*
 * Checks the PasteKeys functions on plain values, so no display or keyboard is needed. Window
 * classes and key commands are run from tables that print the failing case. Stroke lists are
 * compared whole, so a wrong order, a missing release or an extra key fails alike.
 */
#include "Murla/Clients/Pasteboard/PasteKeys.h"

#include <gtest/gtest.h>

namespace {

using Strokes = std::vector<KeyStroke>;
// Left-hand codes throughout, because commandStrokes posts the left key whichever side the command
// names.
constexpr int ctrl = LinuxKey::leftCtrl, shift = LinuxKey::leftShift, alt = LinuxKey::leftAlt,
              super = LinuxKey::leftMeta, v = LinuxKey::v;

TEST(PasteKeys, TerminalsAreKnownByTheirWindowClass) {
  using enum PasteKeys::PasteStyle;
  // An empty string stands for a name the window lacks, so the other one must decide: "Aterm" is
  // found by class alone, "kitty" by instance alone.
  struct Case {
    const char* instance;
    const char* className;
    PasteKeys::PasteStyle style;
  } cases[] = {
      {"xterm", "XTerm", shiftInsert},
      {"xterm", "UXTerm", shiftInsert},
      {"urxvt", "URxvt", shiftInsert},
      {"", "Aterm", shiftInsert},
      {"gnome-terminal-server", "Gnome-terminal", controlShiftV},
      {"lxterminal", "Lxterminal", controlShiftV},
      {"konsole", "konsole", controlShiftV},
      {"", "Alacritty", controlShiftV},
      {"kitty", "", controlShiftV},
      {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", controlShiftV},
      {"murla_text_target", "Murla_text_target", controlV},
      {"firefox-esr", "firefox-esr", controlV},
      {"", "", controlV},
      {"xterminal-notes", "Notes", controlV},  // a name that only contains a terminal's name
  };
  for (const auto& c : cases) {
    FocusedWindow window;
    window.instanceName = c.instance;
    window.className = c.className;
    EXPECT_EQ(PasteKeys::pasteStyle(window), c.style) << c.instance << " / " << c.className;
  }
}

TEST(PasteKeys, PasteKeystrokeFollowsTheStyle) {
  using enum PasteKeys::PasteStyle;
  constexpr int insert = LinuxKey::insert;
  EXPECT_EQ(PasteKeys::pasteStrokes(controlV, v), (Strokes{{ctrl, true}, {v, true}, {v, false}, {ctrl, false}}));
  // 55 instead of v shows that the caller's code is posted and not a fixed one.
  EXPECT_EQ(PasteKeys::pasteStrokes(controlShiftV, 55),
            (Strokes{{ctrl, true}, {shift, true}, {55, true}, {55, false}, {shift, false}, {ctrl, false}}));
  // The v passed here must not appear in the result, as this style presses Insert.
  EXPECT_EQ(PasteKeys::pasteStrokes(shiftInsert, v),
            (Strokes{{shift, true}, {insert, true}, {insert, false}, {shift, false}}));
}

TEST(PasteKeys, KeyCommandHoldsItsModifiersAroundTheKey) {
  const Modifier rightShift{Modifier::Kind::shift, Modifier::Side::right};
  struct Case {
    const char* name;
    KeyboardCommand command;
    // Given apart from the command because it depends on the layout; absent together with a key,
    // it stands for a layout that lacks that key.
    std::optional<int> keyCode;
    Strokes expected;
  } cases[] = {
      {"command shift V", {KeyboardKey::v, {Modifier::command, Modifier::shift}}, v,
       {{super, true}, {shift, true}, {v, true}, {v, false}, {shift, false}, {super, false}}},
      {"hyperkey posts all four modifiers",
       {KeyboardKey::h, {Modifier::command, Modifier::option, Modifier::shift, Modifier::control}}, 35,
       {{super, true}, {alt, true}, {shift, true}, {ctrl, true}, {35, true}, {35, false},
        {ctrl, false}, {shift, false}, {alt, false}, {super, false}}},
      {"a side is posted as the left-hand key", {KeyboardKey::a, {rightShift}}, 30,
       {{shift, true}, {30, true}, {30, false}, {shift, false}}},
      {"fn without a key posts nothing", {std::nullopt, {Modifier::fn}}, std::nullopt, {}},
      {"fn adds no key", {KeyboardKey::f1, {Modifier::fn, Modifier::control}}, 59,
       {{ctrl, true}, {59, true}, {59, false}, {ctrl, false}}},
      {"modifiers only", {std::nullopt, {Modifier::option}}, std::nullopt, {{alt, true}, {alt, false}}},
      {"a key without a code keeps its modifiers", {KeyboardKey::yen, {Modifier::control}}, std::nullopt,
       {{ctrl, true}, {ctrl, false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(PasteKeys::commandStrokes(c.command, c.keyCode), c.expected) << c.name;
}

TEST(PasteKeys, Utf8DecodesAndReplacesBrokenSequences) {
  // Covers each sequence length: plain letters take one byte, "é" two, "東" three and "😀" four.
  EXPECT_EQ(PasteKeys::toUtf32("naïve café — 東京 😀"), U"naïve café — 東京 😀");
  EXPECT_EQ(PasteKeys::toUtf32("a\xC3"), U"a\uFFFD");                 // cut short
  // C0 AF is one broken sequence and gives one replacement. The "x" also ends the hex escape, as
  // it is not a hex digit.
  EXPECT_EQ(PasteKeys::toUtf32("\xC0\xAFx"), U"\uFFFDx");              // overlong
  // These three bytes decode to 0xD800, which has the right form for three bytes but is no
  // character of its own.
  EXPECT_EQ(PasteKeys::toUtf32("\xED\xA0\x80!"), U"\uFFFD!");          // a surrogate
  // FF fits no lead pattern, and "o" is not a continuation byte, so decoding picks up again right
  // there.
  EXPECT_EQ(PasteKeys::toUtf32("\xFFok"), U"\uFFFDok");
}

}  // namespace
