#pragma once
// Key posting through a virtual keyboard made with /dev/uinput, for sessions without X11 (Wayland,
// consoles). The compositor reads our key codes through its own layout, which we cannot ask: typing
// assumes the layout named by $XKB_DEFAULT_LAYOUT (else the system default) with no lock keys on, and
// refuses a text with a character that layout lacks rather than post part of it. The keys held down are
// those the key tap reads from the keyboards (HeldKeys), when one runs; without it, none.
#include <linux/input.h>

#include <memory>

#include "Murla/Platform/KeyPost/HeldKeys.h"
#include "Murla/Platform/KeyPost/KeyPoster.h"
#include "Murla/Platform/KeyPost/XkbLayout.h"

// One kernel input event (its time left zero: the kernel stamps what it is given).
inline input_event makeInputEvent(int type, int code, int value) {
  input_event event{};
  event.type = static_cast<__u16>(type);
  event.code = static_cast<__u16>(code);
  event.value = value;
  return event;
}

// Where the virtual keyboard's events go: the kernel device, or a recorder under test.
class UinputSink {
 public:
  virtual ~UinputSink() = default;
  virtual bool write(std::span<const input_event> events) = 0;
};

// The kernel's virtual keyboard "Murla virtual keyboard"; nullptr when /dev/uinput cannot be opened.
std::unique_ptr<UinputSink> openUinputKeyboard();

class UinputKeyPoster final : public KeyPoster {
 public:
  UinputKeyPoster(std::unique_ptr<UinputSink> sink, XkbKeymapPtr keymap,
                  std::shared_ptr<const HeldKeys> heldKeys = nullptr);

  std::string_view backendName() const override { return "uinput"; }
  void post(std::span<const KeyStroke> strokes) override;
  std::optional<int> codeForKeysym(std::uint32_t keysym) override;
  std::vector<int> heldModifierKeys() override;
  std::vector<int> heldKeys() override;
  std::expected<TypingProgress, TypingError> type(std::u32string_view text) override;
  void finishTyping() override {}

 private:
  std::unique_ptr<UinputSink> sink_;
  XkbKeymapPtr keymap_;
  XkbLayout layout_;
  std::shared_ptr<const HeldKeys> heldKeys_;
};
