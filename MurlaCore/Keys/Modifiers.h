#pragma once
// A set of modifiers with exact membership: option-left and option-either are different members and may
// both be held. Stored as a bit set over the fifteen possible members; the walk order (iteration, JSON
// array, "first member of a kind") is kind order, and within a kind left, either, right.
//
// JSON: {"modifiers": [modifier, ...]}; repeated elements collapse on reading.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "MurlaCore/Keys/Modifier.h"

class Modifiers {
 public:
  constexpr Modifiers() = default;
  Modifiers(std::initializer_list<Modifier> members) {
    for (const auto& m : members) bits_ |= bit(m);
  }
  explicit Modifiers(std::span<const Modifier> members) {
    for (const auto& m : members) bits_ |= bit(m);
  }

  // The members in walk order.
  std::vector<Modifier> modifiers() const;

  bool isEmpty() const { return bits_ == 0; }
  std::size_t count() const;
  bool contains(const Modifier& member) const { return (bits_ & bit(member)) != 0; }
  bool contains(Modifier::Kind kind) const { return (bits_ & kindMask(kind)) != 0; }
  // The side of the first member of that kind, or none.
  std::optional<Modifier::Side> side(Modifier::Kind kind) const;
  // The kind of every member, in walk order, repeats kept.
  std::vector<Modifier::Kind> kinds() const;
  // The distinct kinds, in kind order.
  std::vector<Modifier::Kind> sortedKinds() const;
  // The members in modifier order; empty for a hyperkey (command, option, shift and control all present).
  std::vector<Modifier> sorted() const;

  bool containsMatch(const Modifier& modifier) const;
  // Every member of `other` is matched by some member of this set.
  bool covers(const Modifiers& other) const;
  // Called on the held set with the hotkey's set: the held modifiers cover the hotkey's, and every held
  // modifier's kind is in the hotkey and matches the hotkey's first member of that kind.
  bool matches(const Modifiers& hotkey) const;

  Modifiers settingSide(Modifier::Kind kind, Modifier::Side side) const;
  Modifiers erasingSides() const;
  Modifiers removing(Modifier::Kind kind) const;
  Modifiers unionWith(const Modifiers& other) const { return fromBits(bits_ | other.bits_); }
  Modifiers inserting(const Modifier& member) const { return fromBits(bits_ | bit(member)); }

  // The held modifiers from Linux key state. `heldKeyCodes` are the evdev codes currently down (left and
  // right Shift, Ctrl, Alt, Super, and KEY_FN); each gives its kind on its side. `x11StateMask` is the core
  // X11 modifier mask where one is known (ShiftMask, ControlMask, Mod1Mask for Alt, Mod4Mask for Super),
  // else 0: a kind the mask reports without either of its side keys held is added with side either.
  static Modifiers fromLinuxKeyState(std::span<const int> heldKeyCodes, unsigned x11StateMask = 0);

  friend bool operator==(const Modifiers&, const Modifiers&) = default;

 private:
  static constexpr std::uint16_t bit(const Modifier& m) {
    return static_cast<std::uint16_t>(1u << (static_cast<int>(m.kind) * 3 + ModifierSide::sortRank(m.side)));
  }
  static constexpr std::uint16_t kindMask(Modifier::Kind kind) {
    return static_cast<std::uint16_t>(7u << (static_cast<int>(kind) * 3));
  }
  static Modifiers fromBits(std::uint16_t bits) {
    Modifiers m;
    m.bits_ = bits;
    return m;
  }

  std::uint16_t bits_ = 0;
};

template <class BasicJson>
void to_json(BasicJson& j, const Modifiers& set) {
  BasicJson members = BasicJson::array();
  for (const auto& m : set.modifiers()) members.push_back(m);
  j = BasicJson::object();
  j["modifiers"] = std::move(members);
}

template <class BasicJson>
void from_json(const BasicJson& j, Modifiers& set) {
  const auto& members = j.at("modifiers");
  if (!members.is_array())
    throw nlohmann::detail::type_error::create(302, std::string("\"modifiers\" must be an array, not ") + members.type_name(), &members);
  Modifiers read;
  for (const auto& element : members) read = read.inserting(element.template get<Modifier>());
  set = read;
}

// The keys of the modifiers, by Linux input key code (linux/input-event-codes.h), and their core X11
// mask bits: one table for the key monitors, the key tracker and the posted paste keys.
namespace ModifierKeys {
// The left and the right key of a kind; {0, 0} for fn, which the keyboard handles itself.
std::array<int, 2> codes(Modifier::Kind kind);
// The kind's core X11 modifier mask bit (Shift, Control, Mod1 for Alt, Mod4 for Super); 0 for fn.
unsigned x11Mask(Modifier::Kind kind);
// Whether a key code is a modifier's, fn included.
bool isModifierCode(int code);
}  // namespace ModifierKeys
