#pragma once
// One modifier key: its kind (command, option, shift, control, fn) and the side of the keyboard it was
// pressed on (left, right, or either). On Linux command is the Super key, option is Alt; fn is rarely
// reported by PC keyboards but stays in the model (stored hotkeys may hold it).
//
// JSON: a modifier is written as {"kind": name, "side": name}. Reading also takes the older bare kind
// name ("option" reads as option on either side) and an object whose "side" is missing or null. Reading
// errors are nlohmann::json exceptions.
#include <array>
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

struct Modifier {
  enum class Kind { command, option, shift, control, fn };
  // Case order is the order of a side picker; sorting uses sortRank (left < either < right).
  enum class Side { either, left, right };

  Kind kind = Kind::command;
  Side side = Side::either;

  static const Modifier command;
  static const Modifier option;
  static const Modifier shift;
  static const Modifier control;
  static const Modifier fn;

  // Same kind, and either side is `either` or both sides are equal. Symmetric.
  constexpr bool matches(const Modifier& other) const {
    return kind == other.kind && (side == Side::either || other.side == Side::either || side == other.side);
  }
  // "option-left": kind name, hyphen, side name.
  std::string id() const;

  friend constexpr bool operator==(const Modifier&, const Modifier&) = default;
  friend constexpr std::strong_ordering operator<=>(const Modifier& a, const Modifier& b);
};

inline constexpr Modifier Modifier::command{Modifier::Kind::command, Modifier::Side::either};
inline constexpr Modifier Modifier::option{Modifier::Kind::option, Modifier::Side::either};
inline constexpr Modifier Modifier::shift{Modifier::Kind::shift, Modifier::Side::either};
inline constexpr Modifier Modifier::control{Modifier::Kind::control, Modifier::Side::either};
inline constexpr Modifier Modifier::fn{Modifier::Kind::fn, Modifier::Side::either};

namespace ModifierKind {
inline constexpr std::array<Modifier::Kind, 5> allCases{Modifier::Kind::command, Modifier::Kind::option,
                                                        Modifier::Kind::shift, Modifier::Kind::control,
                                                        Modifier::Kind::fn};
std::string_view name(Modifier::Kind kind);
std::optional<Modifier::Kind> fromName(std::string_view name);
std::string_view displayName(Modifier::Kind kind);
// "⌘", "⌥", "⇧", "⌃"; fn has no symbol and shows the two letters "fn".
std::string_view symbol(Modifier::Kind kind);
constexpr bool supportsSides(Modifier::Kind kind) { return kind != Modifier::Kind::fn; }
}  // namespace ModifierKind

namespace ModifierSide {
inline constexpr std::array<Modifier::Side, 3> allCases{Modifier::Side::either, Modifier::Side::left,
                                                        Modifier::Side::right};
std::string_view name(Modifier::Side side);
std::optional<Modifier::Side> fromName(std::string_view name);
std::string_view displayName(Modifier::Side side);
// left 0, either 1, right 2.
constexpr int sortRank(Modifier::Side side) {
  switch (side) {
    case Modifier::Side::left: return 0;
    case Modifier::Side::either: return 1;
    case Modifier::Side::right: return 2;
  }
  return 1;
}
constexpr std::strong_ordering compare(Modifier::Side a, Modifier::Side b) { return sortRank(a) <=> sortRank(b); }
}  // namespace ModifierSide

constexpr std::strong_ordering operator<=>(const Modifier& a, const Modifier& b) {
  if (auto c = static_cast<int>(a.kind) <=> static_cast<int>(b.kind); c != 0) return c;
  return ModifierSide::compare(a.side, b.side);
}

template <>
struct std::hash<Modifier> {
  std::size_t operator()(const Modifier& m) const noexcept {
    return static_cast<std::size_t>(m.kind) * 3 + static_cast<std::size_t>(m.side);
  }
};

template <class BasicJson>
void to_json(BasicJson& j, const Modifier::Kind& kind) { j = std::string(ModifierKind::name(kind)); }
template <class BasicJson>
void to_json(BasicJson& j, const Modifier::Side& side) { j = std::string(ModifierSide::name(side)); }

template <class BasicJson>
void from_json(const BasicJson& j, Modifier::Kind& kind) {
  auto parsed = ModifierKind::fromName(j.template get<std::string>());
  if (!parsed) throw nlohmann::detail::other_error::create(501, "unknown modifier kind: " + j.dump(), &j);
  kind = *parsed;
}
template <class BasicJson>
void from_json(const BasicJson& j, Modifier::Side& side) {
  auto parsed = ModifierSide::fromName(j.template get<std::string>());
  if (!parsed) throw nlohmann::detail::other_error::create(501, "unknown modifier side: " + j.dump(), &j);
  side = *parsed;
}

template <class BasicJson>
void to_json(BasicJson& j, const Modifier& m) {
  j = BasicJson::object();
  j["kind"] = m.kind;
  j["side"] = m.side;
}

template <class BasicJson>
void from_json(const BasicJson& j, Modifier& m) {
  if (j.is_string()) {
    if (auto kind = ModifierKind::fromName(j.template get_ref<const std::string&>())) {
      m = Modifier{*kind, Modifier::Side::either};
      return;
    }
  }
  // The object form; its error is the one reported when neither form reads.
  if (!j.is_object()) throw nlohmann::detail::type_error::create(302, std::string("modifier must be an object, not ") + j.type_name(), &j);
  Modifier read{j.at("kind").template get<Modifier::Kind>(), Modifier::Side::either};
  if (auto it = j.find("side"); it != j.end() && !it->is_null()) read.side = it->template get<Modifier::Side>();
  m = read;
}
