#pragma once
// The key strokes of the text-insertion service, as plain values: the paste keystroke and the strokes
// of a key command. Keys are Linux input key codes (KeyPoster.h).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Murla/Platform/FocusWindow/FocusWindow.h"
#include "Murla/Platform/KeyPost/KeyPoster.h"
#include "MurlaCore/Keys/KeyboardCommand.h"

namespace PasteKeys {

// How the focused window takes a paste. Terminal emulators read Ctrl+V as a control character: most
// paste the clipboard on Ctrl+Shift+V; the xterm family (xterm, uxterm, lxterm, rxvt, urxvt, aterm,
// eterm) has no such binding and pastes the PRIMARY selection on Shift+Insert.
enum class PasteStyle { controlV, controlShiftV, shiftInsert };

// By the window's WM_CLASS (instance or class name, any case).
PasteStyle pasteStyle(const FocusedWindow& window);

// The keystroke's presses and releases, modifiers held around the key. vCode: the key that types "v"
// in the current layout.
std::vector<KeyStroke> pasteStrokes(PasteStyle style, int vCode);

// The modifier keys of the command's kinds (command: Super, option: Alt, shift, control; left-hand keys;
// fn has no key) pressed in kind order, the key pressed and released, the modifiers released in reverse.
// keyCode: the command key's code in the current layout, absent when it has none (only the modifiers
// are posted then). Every kind counts, so a hyperkey posts all four modifiers.
std::vector<KeyStroke> commandStrokes(const KeyboardCommand& command, std::optional<int> keyCode);

// UTF-8 to code points; an invalid sequence becomes U+FFFD.
std::u32string toUtf32(std::string_view utf8);

}  // namespace PasteKeys
