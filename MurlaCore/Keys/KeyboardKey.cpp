/*
 * Keeps one compile-time table that ties each key to its name, evdev code and keysym, and answers
 * all conversions from it. Going from a key to a value is a direct index by the enum value; going
 * back is a scan that returns the first matching row. For cap texts, keyDisplayName asks the
 * installed labeler about letter keys, then tries the fixed caps, and last upper-cases the table
 * name. The labeler is the only state that changes after start-up: a mutex guards its pointer, and
 * callers work on their own copy of that pointer.
 */
#include "MurlaCore/Keys/KeyboardKey.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cctype>
#include <memory>
#include <mutex>

#include "MurlaCore/Keys/KeyCaps.h"

namespace {
// Marks a row without an evdev code. It stays inside this file: evdevCode turns it into none and
// fromEvdevCode refuses it as input.
constexpr int noCode = -1;

// One row of the table. The name is also the key's JSON form, so renaming it makes stored hotkeys
// with the old name fail to load.
struct KeyInfo {
  KeyboardKey key;
  std::string_view name;
  int evdev;
  std::uint32_t keysym;
};

using K = KeyboardKey;
// In declaration order, so that the table is indexed by the enumeration value.
constexpr KeyInfo table[] = {
    {K::a, "a", KEY_A, XKB_KEY_a},
    {K::s, "s", KEY_S, XKB_KEY_s},
    {K::d, "d", KEY_D, XKB_KEY_d},
    {K::f, "f", KEY_F, XKB_KEY_f},
    {K::h, "h", KEY_H, XKB_KEY_h},
    {K::g, "g", KEY_G, XKB_KEY_g},
    {K::z, "z", KEY_Z, XKB_KEY_z},
    {K::x, "x", KEY_X, XKB_KEY_x},
    {K::c, "c", KEY_C, XKB_KEY_c},
    {K::v, "v", KEY_V, XKB_KEY_v},
    {K::b, "b", KEY_B, XKB_KEY_b},
    {K::q, "q", KEY_Q, XKB_KEY_q},
    {K::w, "w", KEY_W, XKB_KEY_w},
    {K::e, "e", KEY_E, XKB_KEY_e},
    {K::r, "r", KEY_R, XKB_KEY_r},
    {K::y, "y", KEY_Y, XKB_KEY_y},
    {K::t, "t", KEY_T, XKB_KEY_t},
    {K::one, "one", KEY_1, XKB_KEY_1},
    {K::two, "two", KEY_2, XKB_KEY_2},
    {K::three, "three", KEY_3, XKB_KEY_3},
    {K::four, "four", KEY_4, XKB_KEY_4},
    {K::six, "six", KEY_6, XKB_KEY_6},
    {K::five, "five", KEY_5, XKB_KEY_5},
    {K::equal, "equal", KEY_EQUAL, XKB_KEY_equal},
    {K::nine, "nine", KEY_9, XKB_KEY_9},
    {K::seven, "seven", KEY_7, XKB_KEY_7},
    {K::minus, "minus", KEY_MINUS, XKB_KEY_minus},
    {K::eight, "eight", KEY_8, XKB_KEY_8},
    {K::zero, "zero", KEY_0, XKB_KEY_0},
    {K::rightBracket, "rightBracket", KEY_RIGHTBRACE, XKB_KEY_bracketright},
    {K::o, "o", KEY_O, XKB_KEY_o},
    {K::u, "u", KEY_U, XKB_KEY_u},
    {K::leftBracket, "leftBracket", KEY_LEFTBRACE, XKB_KEY_bracketleft},
    {K::i, "i", KEY_I, XKB_KEY_i},
    {K::p, "p", KEY_P, XKB_KEY_p},
    {K::l, "l", KEY_L, XKB_KEY_l},
    {K::j, "j", KEY_J, XKB_KEY_j},
    {K::quote, "quote", KEY_APOSTROPHE, XKB_KEY_apostrophe},
    {K::k, "k", KEY_K, XKB_KEY_k},
    {K::semicolon, "semicolon", KEY_SEMICOLON, XKB_KEY_semicolon},
    {K::backslash, "backslash", KEY_BACKSLASH, XKB_KEY_backslash},
    {K::comma, "comma", KEY_COMMA, XKB_KEY_comma},
    {K::slash, "slash", KEY_SLASH, XKB_KEY_slash},
    {K::n, "n", KEY_N, XKB_KEY_n},
    {K::m, "m", KEY_M, XKB_KEY_m},
    {K::period, "period", KEY_DOT, XKB_KEY_period},
    {K::grave, "grave", KEY_GRAVE, XKB_KEY_grave},
    {K::keypadDecimal, "keypadDecimal", KEY_KPDOT, XKB_KEY_KP_Decimal},
    {K::keypadMultiply, "keypadMultiply", KEY_KPASTERISK, XKB_KEY_KP_Multiply},
    {K::keypadPlus, "keypadPlus", KEY_KPPLUS, XKB_KEY_KP_Add},
    // The clear key sits where PC keypads have Num Lock.
    {K::keypadClear, "keypadClear", KEY_NUMLOCK, XKB_KEY_Clear},
    {K::keypadDivide, "keypadDivide", KEY_KPSLASH, XKB_KEY_KP_Divide},
    {K::keypadEnter, "keypadEnter", KEY_KPENTER, XKB_KEY_KP_Enter},
    {K::keypadMinus, "keypadMinus", KEY_KPMINUS, XKB_KEY_KP_Subtract},
    {K::keypadEquals, "keypadEquals", KEY_KPEQUAL, XKB_KEY_KP_Equal},
    {K::keypadZero, "keypadZero", KEY_KP0, XKB_KEY_KP_0},
    {K::keypadOne, "keypadOne", KEY_KP1, XKB_KEY_KP_1},
    {K::keypadTwo, "keypadTwo", KEY_KP2, XKB_KEY_KP_2},
    {K::keypadThree, "keypadThree", KEY_KP3, XKB_KEY_KP_3},
    {K::keypadFour, "keypadFour", KEY_KP4, XKB_KEY_KP_4},
    {K::keypadFive, "keypadFive", KEY_KP5, XKB_KEY_KP_5},
    {K::keypadSix, "keypadSix", KEY_KP6, XKB_KEY_KP_6},
    {K::keypadSeven, "keypadSeven", KEY_KP7, XKB_KEY_KP_7},
    {K::keypadEight, "keypadEight", KEY_KP8, XKB_KEY_KP_8},
    {K::keypadNine, "keypadNine", KEY_KP9, XKB_KEY_KP_9},
    {K::return_, "return", KEY_ENTER, XKB_KEY_Return},
    {K::tab, "tab", KEY_TAB, XKB_KEY_Tab},
    {K::space, "space", KEY_SPACE, XKB_KEY_space},
    // "delete" erases backwards: the PC Backspace key.
    {K::delete_, "delete", KEY_BACKSPACE, XKB_KEY_BackSpace},
    {K::escape, "escape", KEY_ESC, XKB_KEY_Escape},
    {K::f17, "f17", KEY_F17, XKB_KEY_F17},
    {K::f18, "f18", KEY_F18, XKB_KEY_F18},
    {K::f19, "f19", KEY_F19, XKB_KEY_F19},
    {K::f20, "f20", KEY_F20, XKB_KEY_F20},
    {K::f5, "f5", KEY_F5, XKB_KEY_F5},
    {K::f6, "f6", KEY_F6, XKB_KEY_F6},
    {K::f7, "f7", KEY_F7, XKB_KEY_F7},
    {K::f3, "f3", KEY_F3, XKB_KEY_F3},
    {K::f8, "f8", KEY_F8, XKB_KEY_F8},
    {K::f9, "f9", KEY_F9, XKB_KEY_F9},
    {K::f11, "f11", KEY_F11, XKB_KEY_F11},
    {K::f13, "f13", KEY_F13, XKB_KEY_F13},
    {K::f16, "f16", KEY_F16, XKB_KEY_F16},
    {K::f14, "f14", KEY_F14, XKB_KEY_F14},
    {K::f10, "f10", KEY_F10, XKB_KEY_F10},
    {K::f12, "f12", KEY_F12, XKB_KEY_F12},
    {K::f15, "f15", KEY_F15, XKB_KEY_F15},
    // The help key sits where PC keyboards have Insert.
    {K::help, "help", KEY_INSERT, XKB_KEY_Help},
    {K::home, "home", KEY_HOME, XKB_KEY_Home},
    {K::pageUp, "pageUp", KEY_PAGEUP, XKB_KEY_Prior},
    {K::forwardDelete, "forwardDelete", KEY_DELETE, XKB_KEY_Delete},
    {K::f4, "f4", KEY_F4, XKB_KEY_F4},
    {K::end, "end", KEY_END, XKB_KEY_End},
    {K::f2, "f2", KEY_F2, XKB_KEY_F2},
    {K::pageDown, "pageDown", KEY_PAGEDOWN, XKB_KEY_Next},
    {K::f1, "f1", KEY_F1, XKB_KEY_F1},
    {K::leftArrow, "leftArrow", KEY_LEFT, XKB_KEY_Left},
    {K::rightArrow, "rightArrow", KEY_RIGHT, XKB_KEY_Right},
    {K::downArrow, "downArrow", KEY_DOWN, XKB_KEY_Down},
    {K::upArrow, "upArrow", KEY_UP, XKB_KEY_Up},
    {K::yen, "yen", KEY_YEN, XKB_KEY_yen},
    // The Japanese "ro" key, which types the underscore.
    {K::underscore, "underscore", KEY_RO, XKB_KEY_underscore},
    {K::keypadComma, "keypadComma", KEY_KPCOMMA, XKB_KEY_KP_Separator},
    // Language keys 2 and 1 of Japanese keyboards.
    {K::eisu, "eisu", KEY_HANJA, XKB_KEY_Eisu_toggle},
    {K::kana, "kana", KEY_HANGEUL, XKB_KEY_Hiragana_Katakana},
    {K::atSign, "atSign", noCode, XKB_KEY_at},
    {K::caret, "caret", noCode, XKB_KEY_asciicircum},
    {K::colon, "colon", noCode, XKB_KEY_colon},
    {K::section, "section", KEY_102ND, XKB_KEY_section},
};
// Compares the rows with count, not with the enum: a new enumerator needs a row and a higher count
// as well, because info() would otherwise index past the end.
static_assert(std::size(table) == KeyboardKeys::count, "one table row per named key");

// Checks at compile time that each row's position equals its enum value. The order is that of the
// enum, not a numeric one: six is 21 and five is 22, so the row of six comes first.
constexpr bool tableFollowsDeclarationOrder() {
  for (std::size_t i = 0; i < std::size(table); ++i)
    if (static_cast<std::size_t>(table[i].key) != i) return false;
  return true;
}
static_assert(tableFollowsDeclarationOrder(), "table rows must follow the order of enum KeyboardKey");

// The index is not checked, so the key must be a declared enumerator. A number cast to KeyboardKey
// from outside has to be validated before it gets here.
const KeyInfo& info(KeyboardKey key) { return table[static_cast<std::size_t>(key)]; }
}  // namespace

namespace KeyboardKeys {
const std::array<KeyboardKey, count>& allCases() {
  // Filled on the first call; the language makes that initialisation happen once even when threads
  // race, and the returned reference stays valid afterwards.
  static const auto all = [] {
    std::array<KeyboardKey, count> keys{};
    for (std::size_t i = 0; i < count; ++i) keys[i] = table[i].key;
    return keys;
  }();
  return all;
}

std::string_view name(KeyboardKey key) { return info(key).name; }

// The comparison is exact, so "V" finds nothing while "v" does. The JSON reader turns that none
// into an exception.
std::optional<KeyboardKey> fromName(std::string_view text) {
  for (const auto& row : table)
    if (row.name == text) return row.key;
  return std::nullopt;
}

std::optional<int> evdevCode(KeyboardKey key) {
  int code = info(key).evdev;
  if (code == noCode) return std::nullopt;
  return code;
}

std::optional<KeyboardKey> fromEvdevCode(int code) {
  // Without this check -1 would match the first row that has no code and return atSign. It can
  // really arrive: fromX11Keycode(7) passes 7 - 8 = -1.
  if (code == noCode) return std::nullopt;
  for (const auto& row : table)
    if (row.evdev == code) return row.key;
  // The rows of these two keys hold KEY_INSERT and KEY_NUMLOCK, so their other codes are matched
  // here after the scan. The way back is not symmetric: KEY_HELP gives help, but evdevCode(help)
  // gives KEY_INSERT.
  if (code == KEY_HELP) return KeyboardKey::help;
  if (code == KEY_CLEAR) return KeyboardKey::keypadClear;
  return std::nullopt;
}

std::uint32_t keysym(KeyboardKey key) { return info(key).keysym; }

std::optional<KeyboardKey> fromKeysym(std::uint32_t sym) {
  // The table holds lower-case keysyms for letters, so A to Z are shifted down first: 0x56 (V) +
  // 0x20 = 0x76 (v). Other keysyms pass unchanged.
  if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) sym += XKB_KEY_a - XKB_KEY_A;
  for (const auto& row : table)
    if (row.keysym == sym) return row.key;
  return std::nullopt;
}
}  // namespace KeyboardKeys

namespace KeyLayoutLabels {
namespace {
// Guards the pointer below, not the labeler's run: it is held while the pointer is copied or
// replaced, so a slow labeler does not block other threads here.
std::mutex labelerMutex;
// Null when no labeler is installed.
std::shared_ptr<const Labeler> installed;

// Returns a copy of the pointer, which keeps the labeler alive for the caller even if install()
// replaces it meanwhile.
std::shared_ptr<const Labeler> current() {
  std::lock_guard lock(labelerMutex);
  return installed;
}
}  // namespace

void install(Labeler labeler) {
  // An empty function, including one made from nullptr, becomes a null pointer. keyDisplayName
  // then needs only its null check and never calls an empty std::function, which would throw.
  auto next = labeler ? std::make_shared<const Labeler>(std::move(labeler)) : nullptr;
  std::lock_guard lock(labelerMutex);
  installed = std::move(next);
}

// Relies on the naming in the table: the letters are the only keys with one-character names, as
// digits and symbols are spelled out ("one", "comma"). A new key with a name from a to z would
// count as a letter.
bool isLetter(KeyboardKey key) {
  const std::string_view name = KeyboardKeys::name(key);
  return name.size() == 1 && name[0] >= 'a' && name[0] <= 'z';
}
}  // namespace KeyLayoutLabels

std::string keyDisplayName(KeyboardKey key) {
  if (KeyLayoutLabels::isLetter(key)) {
    // The local pointer holds the labeler for the whole call, with the mutex already released. If
    // it answers none or an empty text, control falls through to the key's own name: y gives "Z"
    // under a labeler that says so, otherwise "Y".
    if (const auto labeler = KeyLayoutLabels::current())
      if (auto label = (*labeler)(key); label && !label->empty()) return *std::move(label);
  }
  // Letters have no case here and leave through default, as does each key whose upper-cased name
  // serves as its cap.
  switch (key) {
    case K::one: return "1";
    case K::two: return "2";
    case K::three: return "3";
    case K::four: return "4";
    case K::five: return "5";
    case K::six: return "6";
    case K::seven: return "7";
    case K::eight: return "8";
    case K::nine: return "9";
    case K::zero: return "0";
    case K::quote: return "\"";
    case K::backslash: return "\\";
    case K::comma: return ",";
    case K::slash: return "/";
    case K::period: return ".";
    case K::space: return "\u2423";
    case K::escape: return "\u238B";
    case K::leftArrow: return "\u2190";
    case K::rightArrow: return "\u2192";
    case K::downArrow: return "\u2193";
    case K::upArrow: return "\u2191";
    // These four must be listed because their names would mislead: upper-casing would show
    // "DELETE" for the Backspace key and "FORWARDDELETE" for Delete.
    case K::delete_: return "BACKSPACE";
    case K::forwardDelete: return "DELETE";
    case K::help: return "INSERT";
    case K::keypadClear: return "NUMLOCK";
    default: break;
  }
  std::string text(KeyboardKeys::name(key));
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  // Word breaks are lost: "leftBracket" becomes "LEFTBRACKET".
  for (auto& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}
