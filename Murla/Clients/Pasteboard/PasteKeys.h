#pragma once
// The key strokes of the text-insertion service, as plain values: the paste keystroke (Ctrl+V, or
// Ctrl+Shift+V where the focused window is a terminal emulator, which reads Ctrl+V as a control
// character) and the strokes of a key command. Keys are Linux input key codes (KeyPoster.h).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Murla/Platform/FocusWindow/FocusWindow.h"
#include "Murla/Platform/KeyPost/KeyPoster.h"
#include "MurlaCore/Keys/KeyboardCommand.h"

namespace PasteKeys {

// Whether the window's WM_CLASS (instance or class name, any case) names a known terminal emulator.
bool isTerminal(const FocusedWindow& window);

// Ctrl down, (Shift down,) V down, V up, (Shift up,) Ctrl up. vCode: the key that types "v" in the
// current layout.
std::vector<KeyStroke> pasteStrokes(bool terminal, int vCode);

// The modifier keys of the command's kinds (command: Super, option: Alt, shift, control; left-hand keys;
// fn has no key) pressed in kind order, the key pressed and released, the modifiers released in reverse.
// keyCode: the command key's code in the current layout, absent when it has none (only the modifiers
// are posted then). Every kind counts, so a hyperkey posts all four modifiers.
std::vector<KeyStroke> commandStrokes(const KeyboardCommand& command, std::optional<int> keyCode);

// UTF-8 to code points; an invalid sequence becomes U+FFFD.
std::u32string toUtf32(std::string_view utf8);

}  // namespace PasteKeys
