#pragma once
// What the user is shown for keys: the texts of key caps, side captions and hints. keyDisplayName
// (KeyboardKey.h) gives a key's cap: digits and a few symbols, the label PC keyboards print where the
// key's name would mislead ("BACKSPACE", "DELETE", "INSERT", "NUMLOCK"), a letter key what it types in
// the keyboard layout in use, else the name in upper case.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "MurlaCore/Keys/KeyboardKey.h"
#include "MurlaCore/Keys/Modifier.h"

namespace ModifierKind {
// The name printed on the key of a PC keyboard: "Super", "Alt", "Shift", "Ctrl", "fn".
std::string_view keyName(Modifier::Kind kind);
}  // namespace ModifierKind

// A stored key is a place on the keyboard; what a letter place types depends on the layout (the key "y"
// types Z on a German keyboard, "q" types A on a French one). The application installs a labeler that
// answers from the layout in use; without one, and where it answers none or nothing, a letter key shows
// its own name. The labeler is called from any thread and must answer at once; it may be replaced while
// calls run (the old one is released once no call uses it any more).
namespace KeyLayoutLabels {
// What the key types, as its cap shows it ("Z", ","), or none.
using Labeler = std::function<std::optional<std::string>(KeyboardKey)>;
// Replaces the labeler; an empty one goes back to the keys' own names.
void install(Labeler labeler);
// The 26 letter keys, the only ones labelled from the layout.
bool isLetter(KeyboardKey key);
}  // namespace KeyLayoutLabels
