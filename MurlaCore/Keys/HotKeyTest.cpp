/*
 * Checks the key table, cap texts, stored JSON form, hotkey matching and event building, most of
 * them by looping over rows of input and expected result, with the key or row name printed on
 * failure. Keys are walked through allCases(), so a new table row is covered without editing the
 * round-trip tests. The tests share one piece of process-wide state, the installed key labeler;
 * the test that sets it also removes it, so the others see the keys' own names.
 */
#include "MurlaCore/Keys/HotKey.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cctype>
#include <set>
#include <vector>

#include "MurlaCore/Keys/InputEvent.h"
#include "MurlaCore/Keys/KeyCaps.h"
#include "MurlaCore/Keys/KeyEvent.h"
#include "MurlaCore/Keys/KeyboardCommand.h"

namespace {
using Kind = Modifier::Kind;
using Side = Modifier::Side;
using json = nlohmann::json;
using K = KeyboardKey;

// Duplicate names would collapse in the set and leave it smaller than count, while the round trip
// alone would catch only the later of two equal rows.
TEST(KeyboardKey, NamesAreUniqueAndRoundTrip) {
  std::set<std::string_view> names;
  for (auto key : KeyboardKeys::allCases()) {
    names.insert(KeyboardKeys::name(key));
    EXPECT_EQ(KeyboardKeys::fromName(KeyboardKeys::name(key)), key);
  }
  EXPECT_EQ(names.size(), KeyboardKeys::count);
  EXPECT_EQ(KeyboardKeys::name(K::return_), "return");
  EXPECT_EQ(KeyboardKeys::name(K::delete_), "delete");
  EXPECT_EQ(KeyboardKeys::fromName("V"), std::nullopt);
}

// Keys without a fixed place skip the code checks but must still be found by their keysym. A
// shared code makes insert() report false, because fromEvdevCode could then return only one of the
// two keys.
TEST(KeyboardKey, LinuxCodesAndKeysymsRoundTrip) {
  std::set<int> codes;
  for (auto key : KeyboardKeys::allCases()) {
    if (auto code = KeyboardKeys::evdevCode(key)) {
      EXPECT_TRUE(codes.insert(*code).second) << "two keys share code " << *code;
      EXPECT_EQ(KeyboardKeys::fromEvdevCode(*code), key) << KeyboardKeys::name(key);
      EXPECT_EQ(KeyboardKeys::fromX11Keycode(*code + 8), key);
    }
    EXPECT_EQ(KeyboardKeys::fromKeysym(KeyboardKeys::keysym(key)), key) << KeyboardKeys::name(key);
  }
  EXPECT_EQ(KeyboardKeys::evdevCode(K::a), KEY_A);
  // KEY_A is 30, and 30 + 8 = 38.
  EXPECT_EQ(KeyboardKeys::x11Keycode(K::a), 38);  // the X11 keycode of "a" on PC keyboards
  EXPECT_EQ(KeyboardKeys::evdevCode(K::atSign), std::nullopt);
  // A modifier's code must name no key; KeyEvent::fromLinux relies on this to report a modifier
  // press without a key.
  EXPECT_EQ(KeyboardKeys::fromEvdevCode(KEY_LEFTALT), std::nullopt);
  // The capital is folded to lower case before the lookup: 0x56 + 0x20 = 0x76, the keysym stored
  // for "v".
  EXPECT_EQ(KeyboardKeys::fromKeysym(0x56 /* V */), K::v);
}

// The caps a user sees: PC labels where the key's name would mislead, and letters as the layout in use
// types them once a labeler is installed (here one standing for a German layout, which swaps Y and Z and
// knows nothing of F1).
TEST(KeyboardKey, DisplayNames) {
  struct Row { K key; const char* expected; const char* withGermanLayout; };
  const Row rows[] = {
      {K::quote, "\"", "\""},           {K::six, "6", "6"},
      {K::keypadEnter, "KEYPADENTER", "KEYPADENTER"}, {K::grave, "GRAVE", "GRAVE"},
      {K::space, "\u2423", "\u2423"},    {K::return_, "RETURN", "RETURN"},
      {K::f1, "F1", "F1"},               {K::backslash, "\\", "\\"},
      {K::leftBracket, "LEFTBRACKET", "LEFTBRACKET"}, {K::upArrow, "\u2191", "\u2191"},
      {K::delete_, "BACKSPACE", "BACKSPACE"}, {K::forwardDelete, "DELETE", "DELETE"},
      {K::help, "INSERT", "INSERT"},     {K::keypadClear, "NUMLOCK", "NUMLOCK"},
      {K::a, "A", "A"},                  {K::y, "Y", "Z"},
      {K::z, "Z", "Y"},                  {K::v, "V", "V"},
  };
  // This pass has to come before install(): without a labeler, y and z show their own names.
  for (const auto& row : rows) EXPECT_EQ(keyDisplayName(row.key), row.expected) << KeyboardKeys::name(row.key);

  std::vector<K> asked;
  KeyLayoutLabels::install([&asked](K key) -> std::optional<std::string> {
    asked.push_back(key);
    if (key == K::y) return "Z";
    if (key == K::z) return "Y";
    if (key == K::a || key == K::v) return std::string(1, static_cast<char>(std::toupper(KeyboardKeys::name(key)[0])));
    return std::string{};  // nothing printable: the key's own name
  });
  for (const auto& row : rows)
    EXPECT_EQ(keyDisplayName(row.key), row.withGermanLayout) << KeyboardKeys::name(row.key);
  // The labeler holds a reference to the local vector, so it must be gone before the test returns.
  // The EXPECT checks above don't end the test when they fail, so this line is still reached.
  KeyLayoutLabels::install(nullptr);
  EXPECT_EQ(keyDisplayName(K::y), "Y");
  // The order follows the four letter rows. The lookup of y just above is not recorded, as the
  // labeler was already removed.
  EXPECT_EQ(asked, (std::vector<K>{K::a, K::y, K::z, K::v})) << "only letters are looked up";
}

TEST(ModifierKind, CapsShowThePcKeyNames) {
  struct Row { Kind kind; const char* name; };
  const Row rows[] = {{Kind::command, "Super"}, {Kind::option, "Alt"}, {Kind::shift, "Shift"},
                      {Kind::control, "Ctrl"}, {Kind::fn, "fn"}};
  for (const auto& row : rows) EXPECT_EQ(ModifierKind::keyName(row.kind), row.name);
}

// The rows fix the display rules: shift and option come out as option, shift whatever order they
// were given in; the four hyperkey modifiers show no symbols, with or without fn; and left and
// right option held together give the symbol twice.
TEST(KeyboardCommand, DisplayNames) {
  struct Row { std::optional<K> key; Modifiers modifiers; const char* expected; };
  const Row rows[] = {
      {K::v, {Modifier::command}, "\u2318V"},
      {K::v, {Modifier::shift, Modifier::option}, "\u2325\u21E7V"},
      {K::return_, {Modifier::control}, "\u2303RETURN"},
      {K::f1, {Modifier::fn}, "fnF1"},
      {K::space, {Modifier::command, Modifier::option, Modifier::shift, Modifier::control}, "\u2423"},
      {K::a, {Modifier::command, Modifier::option, Modifier::shift, Modifier::control, Modifier::fn}, "A"},
      {std::nullopt, {{Kind::option, Side::left}, {Kind::option, Side::right}}, "\u2325\u2325"},
      {std::nullopt, {}, ""},
  };
  for (const auto& row : rows) EXPECT_EQ((KeyboardCommand{row.key, row.modifiers}.displayName()), row.expected);
}

// The exact dump matters because it is the stored form: an absent key is left out and a modifier
// given without a side is written as "either".
TEST(HotKeyJson, WritesAndReadsTheStoredForm) {
  HotKey dictation{std::nullopt, {Modifier::option}};
  EXPECT_EQ(json(dictation).dump(), R"({"modifiers":{"modifiers":[{"kind":"option","side":"either"}]}})");
  EXPECT_EQ(json(dictation).get<HotKey>(), dictation);

  HotKey paste{K::v, {Modifier::option, Modifier::shift}};
  auto written = json(paste);
  EXPECT_EQ(written["key"], "v");
  EXPECT_EQ(written.get<HotKey>(), paste);

  // Reading is more lenient than writing: a null key counts as none, a bare "option" means either
  // side, and the unknown member is skipped.
  EXPECT_EQ(json::parse(R"({"key":null,"modifiers":{"modifiers":["option"]},"other":1})").get<HotKey>(), dictation);
  KeyboardCommand copy{K::c, {{Kind::command, Side::left}}};
  EXPECT_EQ(json(copy).get<KeyboardCommand>(), copy);
}

// In turn: no modifiers, a name in the wrong case, a key that is not a string, modifiers as a bare
// array, and a root that is not an object. Each must throw a json::exception, so a caller can
// catch one type for them all.
TEST(HotKeyJson, RejectsMalformedObjects) {
  for (const char* text : {R"({"key":"v"})", R"({"key":"V","modifiers":{"modifiers":[]}})",
                           R"({"key":5,"modifiers":{"modifiers":[]}})", R"({"modifiers":["option"]})", R"([])"}) {
    EXPECT_THROW(json::parse(text).get<HotKey>(), json::exception) << text;
  }
}

TEST(HotKey, EqualityIsExact) {
  EXPECT_NE((HotKey{K::k, {{Kind::command, Side::left}}}), (HotKey{K::k, {Modifier::command}}));
  EXPECT_NE((HotKey{K::k, {Modifier::command}}), (HotKey{std::nullopt, {Modifier::command}}));
  EXPECT_TRUE((HotKey{std::nullopt, {Modifier::option}}.isModifierOnly()));
}

TEST(HotKey, ChordOfAnEvent) {
  const HotKey hotkey{K::k, {Modifier::control}};
  struct Row { const char* name; KeyEvent event; bool chord; };
  const Row rows[] = {
      {"the chord", {K::k, {Modifier::control}}, true},
      {"a sided modifier", {K::k, {{Kind::control, Side::left}}}, true},
      {"a modifier too many", {K::k, {Modifier::control, Modifier::shift}}, false},
      {"no modifier", {K::k, {}}, false},
      {"another key", {K::j, {Modifier::control}}, false},
      {"a release", {std::nullopt, {Modifier::control}}, false},
  };
  for (const auto& row : rows) EXPECT_EQ(hotkey.isChordOf(row.event), row.chord) << row.name;
  // A hotkey that names a side accepts that side only, unlike the unsided one above.
  const HotKey sided{K::k, {{Kind::control, Side::left}}};
  EXPECT_FALSE(sided.isChordOf({K::k, {{Kind::control, Side::right}}}));
  const HotKey modifierOnly{std::nullopt, {Modifier::option}};
  // Both keys are absent here and would compare equal, so isChordOf must first test that the
  // hotkey has a key.
  EXPECT_FALSE(modifierOnly.isChordOf({std::nullopt, {Modifier::option}}));
}

TEST(KeyEvent, BuiltFromLinuxCodesWithSides) {
  // The held codes include the pressed key itself, which must not show up among the modifiers. The
  // mask repeats Shift and Mod1 without sides, and the result must still hold just the sided
  // entries from the codes.
  const int held[] = {KEY_RIGHTALT, KEY_LEFTSHIFT, KEY_V};
  auto press = KeyEvent::fromLinux(KEY_V, held, 1 | 8);
  EXPECT_EQ(press.key, K::v);
  EXPECT_EQ(press.modifiers, (Modifiers{{Kind::option, Side::right}, {Kind::shift, Side::left}}));

  const int modifierOnly[] = {KEY_LEFTMETA};
  auto modifierChange = KeyEvent::fromLinux(KEY_LEFTMETA, modifierOnly);
  EXPECT_EQ(modifierChange.key, std::nullopt);
  EXPECT_EQ(modifierChange.modifiers, (Modifiers{{Kind::command, Side::left}}));

  auto release = KeyEvent::fromLinux(std::nullopt, {});
  EXPECT_EQ(release.key, std::nullopt);
  EXPECT_TRUE(release.modifiers.isEmpty());

  auto click = InputEvent::mouseClick();
  EXPECT_TRUE(click.isMouseClick());
  EXPECT_EQ(click.keyEvent(), nullptr);
  auto keyboard = InputEvent::keyboard(press);
  // ASSERT stops the test here, since the next line dereferences the pointer.
  ASSERT_NE(keyboard.keyEvent(), nullptr);
  EXPECT_EQ(keyboard.keyEvent()->key, K::v);
}
}  // namespace
