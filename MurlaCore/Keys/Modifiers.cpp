/*
 * Implements the set operations on one 16-bit mask in which a member's bit is kind * 3 + side
 * rank, the rank being left 0, either 1, right 2. Queries test or scan that mask, and edits build
 * a new set and leave the original alone. The table of key codes and X11 masks feeds both the
 * reading of live key state and the ModifierKeys lookups. fn has no row in it and is handled
 * apart. Kind values, side ranks and the loops to 15 must change together.
 */
#include "MurlaCore/Keys/Modifiers.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <bit>

namespace {
// The inverse of ModifierSide::sortRank. A plain cast of the rank would be wrong, because the Side
// enum is declared either, left, right.
constexpr Modifier::Side sideAtRank(int rank) {
  return rank == 0 ? Modifier::Side::left : rank == 1 ? Modifier::Side::either : Modifier::Side::right;
}

// Core X11 modifier mask bits.
constexpr unsigned x11ShiftMask = 1u << 0;
constexpr unsigned x11ControlMask = 1u << 2;
constexpr unsigned x11Mod1Mask = 1u << 3;  // Alt
constexpr unsigned x11Mod4Mask = 1u << 6;  // Super

struct SidedKind {
  Modifier::Kind kind;
  int leftCode;
  int rightCode;
  unsigned x11Mask;
};
// The one place that ties a kind to its two keys and its mask bit. A kind without a row has no
// side keys and no mask.
constexpr SidedKind sidedKinds[] = {
    {Modifier::Kind::command, KEY_LEFTMETA, KEY_RIGHTMETA, x11Mod4Mask},
    {Modifier::Kind::option, KEY_LEFTALT, KEY_RIGHTALT, x11Mod1Mask},
    {Modifier::Kind::shift, KEY_LEFTSHIFT, KEY_RIGHTSHIFT, x11ShiftMask},
    {Modifier::Kind::control, KEY_LEFTCTRL, KEY_RIGHTCTRL, x11ControlMask},
};
}  // namespace

std::vector<Modifier> Modifiers::modifiers() const {
  std::vector<Modifier> members;
  // Bit 5 decodes as kind 5 / 3 = 1, option, and rank 5 % 3 = 2, right.
  for (int i = 0; i < 15; ++i)
    if (bits_ & (1u << i)) members.push_back(Modifier{static_cast<Modifier::Kind>(i / 3), sideAtRank(i % 3)});
  return members;
}

std::size_t Modifiers::count() const { return static_cast<std::size_t>(std::popcount(bits_)); }

std::optional<Modifier::Side> Modifiers::side(Modifier::Kind kind) const {
  // Moves the kind's three bits down to positions 0 to 2. With option-either and option-right set,
  // bits 4 and 5 become 0b110, whose lowest set bit is 1, so the answer is either.
  unsigned ofKind = (bits_ & kindMask(kind)) >> (static_cast<int>(kind) * 3);
  // Must come before countr_zero, which gives the full bit width for zero and would then read as
  // right.
  if (ofKind == 0) return std::nullopt;
  return sideAtRank(std::countr_zero(ofKind));
}

std::vector<Modifier::Kind> Modifiers::kinds() const {
  std::vector<Modifier::Kind> result;
  for (const auto& m : modifiers()) result.push_back(m.kind);
  return result;
}

std::vector<Modifier::Kind> Modifiers::sortedKinds() const {
  std::vector<Modifier::Kind> result;
  for (auto kind : ModifierKind::allCases)
    if (contains(kind)) result.push_back(kind);
  return result;
}

std::vector<Modifier> Modifiers::sorted() const {
  // fn does not matter here: the four kinds on any side give an empty list, with or without it.
  if (contains(Modifier::Kind::command) && contains(Modifier::Kind::option) && contains(Modifier::Kind::shift) &&
      contains(Modifier::Kind::control))
    return {};
  auto members = modifiers();
  std::sort(members.begin(), members.end());
  return members;
}

// For option-left the mask holds bits 3 and 4, so option-right at bit 5 is no match.
bool Modifiers::containsMatch(const Modifier& modifier) const {
  // Members that match: the same kind with side either, the same side, or any side when `modifier` is
  // of side either.
  std::uint16_t matching = modifier.side == Modifier::Side::either
                               ? kindMask(modifier.kind)
                               : static_cast<std::uint16_t>(bit(modifier) | bit(Modifier{modifier.kind, Modifier::Side::either}));
  return (bits_ & matching) != 0;
}

// An empty `other` is covered by any set, the empty one included.
bool Modifiers::covers(const Modifiers& other) const {
  for (int i = 0; i < 15; ++i)
    if ((other.bits_ & (1u << i)) && !containsMatch(Modifier{static_cast<Modifier::Kind>(i / 3), sideAtRank(i % 3)}))
      return false;
  return true;
}

bool Modifiers::matches(const Modifiers& hotkey) const {
  // This finds hotkey modifiers that are not held; the loop below finds held ones the hotkey does
  // not allow. Holding option-left and shift-left for an option-either hotkey passes here and
  // fails there, on shift.
  if (!covers(hotkey)) return false;
  for (int i = 0; i < 15; ++i) {
    if (!(bits_ & (1u << i))) continue;
    Modifier held{static_cast<Modifier::Kind>(i / 3), sideAtRank(i % 3)};
    auto side = hotkey.side(held.kind);
    if (!side || !held.matches(Modifier{held.kind, *side})) return false;
  }
  return true;
}

Modifiers Modifiers::settingSide(Modifier::Kind kind, Modifier::Side side) const {
  // Removing the kind first drops its old sides, which inserting alone would keep beside the new
  // one. A kind that was absent is added.
  return removing(kind).inserting(Modifier{kind, side});
}

Modifiers Modifiers::erasingSides() const {
  Modifiers result;
  // Left and right of one kind land on the same bit, so the result may have fewer members.
  for (const auto& m : modifiers()) result = result.inserting(Modifier{m.kind, Modifier::Side::either});
  return result;
}

Modifiers Modifiers::removing(Modifier::Kind kind) const {
  return fromBits(static_cast<std::uint16_t>(bits_ & ~kindMask(kind)));
}

Modifiers Modifiers::fromLinuxKeyState(std::span<const int> heldKeyCodes, unsigned x11StateMask) {
  auto held = [&](int code) { return std::find(heldKeyCodes.begin(), heldKeyCodes.end(), code) != heldKeyCodes.end(); };
  Modifiers result;
  // Both keys of a kind may be down at once, which adds two members.
  for (const auto& k : sidedKinds) {
    bool left = held(k.leftCode);
    bool right = held(k.rightCode);
    if (left) result = result.inserting(Modifier{k.kind, Modifier::Side::left});
    if (right) result = result.inserting(Modifier{k.kind, Modifier::Side::right});
    // The mask cannot tell sides, so it counts only when no side key is known to be held. Adding
    // either next to a known left would let the set match right-sided hotkeys too.
    if (!left && !right && (x11StateMask & k.x11Mask)) result = result.inserting(Modifier{k.kind, Modifier::Side::either});
  }
  if (held(KEY_FN)) result = result.inserting(Modifier::fn);
  return result;
}

namespace ModifierKeys {

std::array<int, 2> codes(Modifier::Kind kind) {
  for (const auto& k : sidedKinds)
    if (k.kind == kind) return {k.leftCode, k.rightCode};
  return {0, 0};
}

unsigned x11Mask(Modifier::Kind kind) {
  for (const auto& k : sidedKinds)
    if (k.kind == kind) return k.x11Mask;
  return 0;
}

bool isModifierCode(int code) {
  // fn is missing from sidedKinds, so the search below would not find it.
  if (code == KEY_FN) return true;
  return std::any_of(std::begin(sidedKinds), std::end(sidedKinds),
                     [code](const SidedKind& k) { return code > 0 && (k.leftCode == code || k.rightCode == code); });
}

}  // namespace ModifierKeys
