#pragma once
// The 109 named keys. A key is identified by its name, which is also its JSON form ("a", "one",
// "leftBracket", "keypadEnter", "f5", "escape" ...; names are case-sensitive).
//
// Linux codes: each key has the evdev code of the key at its place on a PC keyboard (X11 keycode = evdev
// code + 8) and the keysym that key gives unshifted on a US layout. Four keys are named after the
// character they type rather than a place ("atSign", "caret", "colon", "section" on layouts that have
// such a key); they have a keysym and, except "section" (the ISO key beside the left Shift), no fixed
// code. Layout-dependent conversion belongs to the keyboard layer of the platform.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

enum class KeyboardKey : std::uint8_t {
  a, s, d, f, h, g, z, x, c, v, b, q, w, e, r, y, t,
  one, two, three, four, six, five, equal, nine, seven, minus, eight, zero,
  rightBracket, o, u, leftBracket, i, p, l, j, quote, k, semicolon, backslash, comma, slash, n, m, period,
  grave, keypadDecimal, keypadMultiply, keypadPlus, keypadClear, keypadDivide, keypadEnter, keypadMinus,
  keypadEquals, keypadZero, keypadOne, keypadTwo, keypadThree, keypadFour, keypadFive, keypadSix,
  keypadSeven, keypadEight, keypadNine,
  return_, tab, space, delete_, escape,
  f17, f18, f19, f20, f5, f6, f7, f3, f8, f9, f11, f13, f16, f14, f10, f12, f15,
  help, home, pageUp, forwardDelete, f4, end, f2, pageDown, f1,
  leftArrow, rightArrow, downArrow, upArrow,
  yen, underscore, keypadComma, eisu, kana, atSign, caret, colon, section,
};

namespace KeyboardKeys {
inline constexpr std::size_t count = 109;

// Every key in declaration order.
const std::array<KeyboardKey, count>& allCases();

std::string_view name(KeyboardKey key);
// The key of that exact name, or none.
std::optional<KeyboardKey> fromName(std::string_view name);

// The evdev code of the key's place, or none for a key without a fixed place.
std::optional<int> evdevCode(KeyboardKey key);
// The key at an evdev code, or none (modifier keys and unnamed keys give none). Also takes the codes that
// PC keyboards use for a few of the keys in another place (KEY_HELP for "help", KEY_CLEAR for
// "keypadClear").
std::optional<KeyboardKey> fromEvdevCode(int code);
inline std::optional<int> x11Keycode(KeyboardKey key) {
  if (auto code = evdevCode(key)) return *code + 8;
  return std::nullopt;
}
inline std::optional<KeyboardKey> fromX11Keycode(int keycode) { return fromEvdevCode(keycode - 8); }

// The unshifted keysym of the key on a US layout (character keys: the keysym of their character).
std::uint32_t keysym(KeyboardKey key);
// The key whose keysym this is; letters are matched in either case.
std::optional<KeyboardKey> fromKeysym(std::uint32_t keysym);
}  // namespace KeyboardKeys

// The text on the key's cap: digits, a few symbols, PC labels, letters as the layout in use types them,
// else the name in upper case ("KEYPADENTER", "GRAVE"); KeyCaps.h tells more.
std::string keyDisplayName(KeyboardKey key);

template <class BasicJson>
void to_json(BasicJson& j, const KeyboardKey& key) { j = std::string(KeyboardKeys::name(key)); }

template <class BasicJson>
void from_json(const BasicJson& j, KeyboardKey& key) {
  auto parsed = KeyboardKeys::fromName(j.template get<std::string>());
  if (!parsed) throw nlohmann::detail::other_error::create(501, "unknown key name: " + j.dump(), &j);
  key = *parsed;
}
