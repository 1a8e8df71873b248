#pragma once
// Posting key events to whatever has the keyboard focus, as if typed on a keyboard: single strokes (a
// paste shortcut, a key command) and whole texts through the current keyboard layout.
//
// Keys are named by Linux input key codes (linux/input-event-codes.h: KEY_V is 47); X11 key codes are
// these plus 8. A back end per session type: X11KeyPoster (XTest) and UinputKeyPoster (/dev/uinput).
//
// Thread-safety: a poster is used from one thread at a time. No call waits for the target: posting
// returns once the events are handed to the system.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace LinuxKey {
inline constexpr int leftCtrl = 29;
inline constexpr int leftShift = 42;
inline constexpr int leftAlt = 56;
inline constexpr int leftMeta = 125;
inline constexpr int v = 47;
inline constexpr int insert = 110;
// X11 (and XKB) key codes are Linux input key codes plus this.
inline constexpr int x11Offset = 8;
}  // namespace LinuxKey

struct KeyStroke {
  int code = 0;  // Linux input key code
  bool down = true;
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// How far one call of KeyPoster::type got. When settleNeeded is true the rest of the text needs key
// mappings that would change under keys the target may not have read yet: wait a moment, then call
// type again with the remaining text.
struct TypingProgress {
  std::size_t typed = 0;  // code points of the text posted
  bool settleNeeded = false;
};

enum class TypingError {
  // The layout has no key for a character and the back end cannot add one; nothing was posted.
  characterNotInLayout,
  // The back end could not post at all (no display, no device).
  unavailable,
};

class KeyPoster {
 public:
  virtual ~KeyPoster() = default;

  // "XTest" or "uinput", for the log.
  virtual std::string_view backendName() const = 0;

  // Posts the strokes in order.
  virtual void post(std::span<const KeyStroke> strokes) = 0;

  // The key that produces the keysym in the current layout (any of its groups), when there is one.
  virtual std::optional<int> codeForKeysym(std::uint32_t keysym) = 0;

  // Modifier keys (Shift, Ctrl, Alt, Super, AltGr) held down at this moment, as far as the back end can
  // tell; empty where it cannot.
  virtual std::vector<int> heldModifierKeys() = 0;
  // Every key held down at this moment, modifiers included, as far as the back end can tell; empty where
  // it cannot.
  virtual std::vector<int> heldKeys() = 0;

  // Types the text (UTF-32; "\n" is Return, "\t" Tab) from its start, as far as it can without waiting.
  virtual std::expected<TypingProgress, TypingError> type(std::u32string_view text) = 0;

  // Undoes the temporary key mappings typing made. Call once the target has had time to read the keys.
  virtual void finishTyping() = 0;
};
