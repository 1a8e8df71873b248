/*
 * Turns a window's class names and a key command into lists of key presses and releases, and UTF-8
 * text into code points. Nothing here keeps state or posts a key: pasteStyle chooses the
 * keystroke, pasteStrokes spells it out, and the caller supplies the codes that depend on the
 * keyboard layout. Each key pressed in a list is also released in it, modifiers in reverse order,
 * so posting a whole list leaves none of its keys down.
 */
#include "Murla/Clients/Pasteboard/PasteKeys.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace PasteKeys {
namespace {

// WM_CLASS names (instance or class, compared in lower case) of terminal emulators packaged for Linux.
// The xterm family pastes with Shift+Insert.
constexpr std::array<std::string_view, 8> xtermFamilyNames = {
    "xterm", "uxterm", "lxterm", "rxvt", "urxvt", "rxvt-unicode", "aterm", "eterm",
};
// Names must be in lower case, since only the window's name is folded before the comparison. The
// size is written out, so a new name needs a larger number too.
constexpr std::array<std::string_view, 36> otherTerminalNames = {
    "st", "st-256color",
    "gnome-terminal", "gnome-terminal-server", "org.gnome.terminal", "kgx", "org.gnome.console",
    "ptyxis", "org.gnome.ptyxis", "konsole", "org.kde.konsole", "yakuake", "xfce4-terminal", "mate-terminal",
    "lxterminal", "qterminal", "terminator", "tilix", "com.gexperts.tilix", "guake", "tilda", "sakura",
    "terminology", "alacritty", "kitty", "foot", "footclient", "wezterm", "org.wezfurlong.wezterm",
    "ghostty", "com.mitchellh.ghostty", "cool-retro-term", "deepin-terminal", "termite", "contour", "blackbox",
};

std::string lower(std::string_view text) {
  std::string out(text);
  // The byte is taken as unsigned char because std::tolower is undefined for negative values,
  // which bytes from 0x80 up may be as plain char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

template <std::size_t N>
bool named(const std::array<std::string_view, N>& names, std::string_view name) {
  if (name.empty()) return false;
  const std::string folded = lower(name);
  return std::find(names.begin(), names.end(), folded) != names.end();
}

// The left key of a kind; fn is handled by the keyboard itself, never sent to the system.
std::optional<int> modifierKey(Modifier::Kind kind) {
  const int left = ModifierKeys::codes(kind)[0];
  return left > 0 ? std::optional(left) : std::nullopt;
}

}  // namespace

PasteStyle pasteStyle(const FocusedWindow& window) {
  // The instance name is checked against both lists before the class name, so it wins when they
  // disagree: "xterm" with "Konsole" gives shiftInsert.
  for (const std::string& name : {window.instanceName, window.className}) {
    if (named(xtermFamilyNames, name)) return PasteStyle::shiftInsert;
    if (named(otherTerminalNames, name)) return PasteStyle::controlShiftV;
  }
  return PasteStyle::controlV;
}

std::vector<KeyStroke> pasteStrokes(PasteStyle style, int vCode) {
  switch (style) {
    case PasteStyle::shiftInsert:
      return {{LinuxKey::leftShift, true}, {LinuxKey::insert, true}, {LinuxKey::insert, false},
              {LinuxKey::leftShift, false}};
    case PasteStyle::controlShiftV:
      return {{LinuxKey::leftCtrl, true}, {LinuxKey::leftShift, true}, {vCode, true}, {vCode, false},
              {LinuxKey::leftShift, false}, {LinuxKey::leftCtrl, false}};
    case PasteStyle::controlV:
      break;
  }
  return {{LinuxKey::leftCtrl, true}, {vCode, true}, {vCode, false}, {LinuxKey::leftCtrl, false}};
}

std::vector<KeyStroke> commandStrokes(const KeyboardCommand& command, std::optional<int> keyCode) {
  std::vector<int> held;
  for (Modifier::Kind kind : command.modifiers.sortedKinds())
    if (auto key = modifierKey(kind)) held.push_back(*key);
  std::vector<KeyStroke> strokes;
  for (int key : held) strokes.push_back({key, true});
  // Needs both: a code without a command key is ignored, and a key without a code leaves only the
  // modifiers.
  if (command.key && keyCode) {
    strokes.push_back({*keyCode, true});
    strokes.push_back({*keyCode, false});
  }
  for (auto it = held.rbegin(); it != held.rend(); ++it) strokes.push_back({*it, false});
  return strokes;
}

std::u32string toUtf32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    int length = 0;
    char32_t value = 0;
    // The smallest value that needs this many bytes. Anything lower is an overlong form: C0 AF
    // decodes to 0x2F, below 0x80.
    char32_t minimum = 0;
    if (lead < 0x80) { length = 1; value = lead; }
    else if ((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1F; minimum = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0F; minimum = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07; minimum = 0x10000; }
    // Length is still 0 for a stray continuation byte or a lead from 0xF8 up. The size check keeps
    // the loop below from reading past the end.
    bool valid = length > 0 && i + length <= utf8.size();
    // Each continuation byte adds six bits: C3 A9 starts at 3 and becomes (3 << 6) | 0x29 = 0xE9,
    // "é".
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      else value = (value << 6) | (next & 0x3F);
    }
    if (valid && (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))) valid = false;
    if (!valid) {
      out.push_back(U'\uFFFD');
      // Continuation bytes after the bad one are skipped with it, so ED A0 80 gives one U+FFFD,
      // while an ordinary letter after a cut sequence is kept.
      ++i;  // resynchronise on the next byte
      while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
      continue;
    }
    out.push_back(value);
    i += length;
  }
  return out;
}

}  // namespace PasteKeys
