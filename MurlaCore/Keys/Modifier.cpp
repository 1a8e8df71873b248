/*
 * Maps modifier kinds and sides to fixed strings and reads two of those tables back. The
 * lower-case names from name() form both the JSON values and the halves of an id, so changing one
 * stops stored values from reading. fromName walks allCases and compares against name(), which
 * means a new case has to be added to the enum, to allCases and to each switch here.
 */
#include "MurlaCore/Keys/Modifier.h"

#include "MurlaCore/Keys/KeyCaps.h"

// The side is written even when it is either, so Modifier::shift gives "shift-either".
std::string Modifier::id() const {
  std::string text(ModifierKind::name(kind));
  text += '-';
  text += ModifierSide::name(side);
  return text;
}

namespace ModifierKind {
std::string_view name(Modifier::Kind kind) {
  switch (kind) {
    case Modifier::Kind::command: return "command";
    case Modifier::Kind::option: return "option";
    case Modifier::Kind::shift: return "shift";
    case Modifier::Kind::control: return "control";
    case Modifier::Kind::fn: return "fn";
  }
  // Reached only by a value cast from outside the enum, as the switch covers every kind.
  return "";
}

// The comparison is exact and case-sensitive: "option" gives Kind::option, while "Option", the
// display name, gives nullopt.
std::optional<Modifier::Kind> fromName(std::string_view text) {
  for (auto kind : allCases)
    if (name(kind) == text) return kind;
  return std::nullopt;
}

std::string_view displayName(Modifier::Kind kind) {
  switch (kind) {
    case Modifier::Kind::command: return "Command";
    case Modifier::Kind::option: return "Option";
    case Modifier::Kind::shift: return "Shift";
    case Modifier::Kind::control: return "Control";
    case Modifier::Kind::fn: return "fn";
  }
  return "";
}

std::string_view symbol(Modifier::Kind kind) {
  switch (kind) {
    case Modifier::Kind::command: return "\u2318";
    case Modifier::Kind::option: return "\u2325";
    case Modifier::Kind::shift: return "\u21E7";
    case Modifier::Kind::control: return "\u2303";
    case Modifier::Kind::fn: return "fn";
  }
  return "";
}
// Names by the Linux keyboard's terms, so command is "Super" here but "Command" in displayName.
std::string_view keyName(Modifier::Kind kind) {
  switch (kind) {
    case Modifier::Kind::command: return "Super";
    case Modifier::Kind::option: return "Alt";
    case Modifier::Kind::shift: return "Shift";
    case Modifier::Kind::control: return "Ctrl";
    case Modifier::Kind::fn: return "fn";
  }
  return "";
}
}  // namespace ModifierKind

namespace ModifierSide {
std::string_view name(Modifier::Side side) {
  switch (side) {
    case Modifier::Side::either: return "either";
    case Modifier::Side::left: return "left";
    case Modifier::Side::right: return "right";
  }
  return "";
}

std::optional<Modifier::Side> fromName(std::string_view text) {
  for (auto side : allCases)
    if (name(side) == text) return side;
  return std::nullopt;
}

std::string_view displayName(Modifier::Side side) {
  switch (side) {
    case Modifier::Side::either: return "Either";
    case Modifier::Side::left: return "Left";
    case Modifier::Side::right: return "Right";
  }
  return "";
}
}  // namespace ModifierSide
