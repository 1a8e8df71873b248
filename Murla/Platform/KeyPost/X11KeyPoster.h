#pragma once
// Key posting on an X11 session through the XTest extension. Characters are typed with the keys of the
// current layout; one the layout lacks is typed by mapping a spare key code to its keysym for a moment
// (undone by finishTyping). Opens its own connection to the display named by $DISPLAY.
#include <memory>
#include <set>

#include "Murla/Platform/KeyPost/KeyPoster.h"
#include "Murla/Platform/KeyPost/XkbLayout.h"

// Xlib's headers define macros (None, Bool, Status) that break Qt and GoogleTest: kept out of ours.
struct _XDisplay;

class X11KeyPoster final : public KeyPoster {
 public:
  X11KeyPoster();
  ~X11KeyPoster() override;
  X11KeyPoster(const X11KeyPoster&) = delete;
  X11KeyPoster& operator=(const X11KeyPoster&) = delete;

  // False when there is no display or it lacks XTest or XKB; every call then does nothing.
  bool isAvailable() const { return available_; }

  std::string_view backendName() const override { return "XTest"; }
  void post(std::span<const KeyStroke> strokes) override;
  std::optional<int> codeForKeysym(std::uint32_t keysym) override;
  std::vector<int> heldModifierKeys() override;
  std::vector<int> heldKeys() override;
  std::expected<TypingProgress, TypingError> type(std::u32string_view text) override;
  void finishTyping() override;

 private:
  struct DisplayCloser {
    void operator()(_XDisplay* display) const;
  };
  std::unique_ptr<XkbLayout> currentLayout();
  void press(xkb_keycode_t key, bool down);
  void mapKey(xkb_keycode_t key, unsigned long keysym);  // 0: no symbol

  std::unique_ptr<_XDisplay, DisplayCloser> display_;
  XkbContextPtr context_;
  int deviceId_ = -1;
  bool available_ = false;
  std::set<xkb_keycode_t> remapped_;  // spare keys mapped by typing, until finishTyping
};
