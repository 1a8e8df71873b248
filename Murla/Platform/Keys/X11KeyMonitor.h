#pragma once
// The key tap of an X11 session. XInput2 raw key and button events of the master devices show every key
// and click of the desktop (posted XTest keys included) without holding anything back. To swallow, the
// combinations named by setSwallowableKeys are grabbed passively on the root window in synchronous
// keyboard mode: when one is pressed the server freezes the keyboard and hands us the press; the
// callback decides, and the press is either kept (swallowed, with the keys that follow until its
// release, which reach the handlers but not the focused window) or replayed to the focused window as if
// nothing had grabbed it.
//
// The server sends core clients an autorepeating key as release and press pairs; the tap asks XKB for
// detectable autorepeat on its connection, so the keys it gets through a grab repeat as presses only.
//
// Key codes are X11 key codes (evdev + 8, true for the evdev keymaps of Xorg, Xvfb and XWayland);
// option is Mod1 and command Mod4, as in the standard modifier mapping. The tap opens its own XCB
// connection to $DISPLAY.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "Murla/Platform/Keys/KeyMonitor.h"
#include "Murla/Platform/Keys/KeyStateTracker.h"


// One passive grab: an X11 key code with an exact core modifier mask.
struct X11Grab {
  std::uint8_t keycode = 0;
  std::uint16_t modifiers = 0;
  friend auto operator<=>(const X11Grab&, const X11Grab&) = default;
};

class X11KeyMonitor final : public KeyMonitor {
 public:
  X11KeyMonitor();
  ~X11KeyMonitor() override;
  X11KeyMonitor(const X11KeyMonitor&) = delete;
  X11KeyMonitor& operator=(const X11KeyMonitor&) = delete;

  std::string_view backendName() const override { return "X11"; }
  bool canObserveKeys() override;
  bool canPostKeys() override;
  // The extensions of a running server stay: once both are there, the answers are final.
  bool answersAreFinal() override { return observeKnown_ && postKnown_; }
  bool start(Callback callback) override;
  void stop() override;
  // While the tap runs, returns once the grabs are in place (one round trip per new grab).
  void setSwallowableKeys(std::vector<HotKey> chords) override;

  // The grabs that let the chords be swallowed, each with the Caps Lock and Num Lock variants. A chord
  // without a key grabs each of its modifier keys with the other modifiers held. Fn is not a core
  // modifier and takes no part.
  static std::set<X11Grab> grabsFor(const std::vector<HotKey>& chords);

 private:
  struct EventFree {
    void operator()(xcb_generic_event_t* event) const;
  };
  using EventPtr = std::unique_ptr<xcb_generic_event_t, EventFree>;

  void askForExtensions();
  void run();
  EventPtr nextEvent();
  void handle(const xcb_generic_event_t* event);
  void handleRawKeyPress(std::uint32_t keycode, bool repeat);
  bool isRawKeyEvent(const xcb_generic_event_t* event) const;
  void handleCoreKey(const xcb_key_press_event_t* key, bool press);
  bool deliver(int code, KeyStateTracker::Change change);
  void applyGrabsLocked();  // grabsMutex_ held
  void releaseFrozenKeyboard(std::uint32_t time, bool swallow);
  void closeConnection();

  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
  std::uint8_t xiOpcode_ = 0;
  int wakeFd_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_ = false;
  Callback callback_;

  // Event thread only.
  KeyStateTracker keys_;
  std::deque<EventPtr> queued_;  // read while looking for a grab's press, handled next
  // From a swallowed press until its key is released the keyboard is ours, and its events come as core
  // events instead of raw ones.
  bool activeGrab_ = false;
  std::uint8_t activeGrabKeycode_ = 0;

  // The connection's lifetime and the grabs; held briefly by the event thread, and for the round trips of
  // new grabs by whoever sets the combinations.
  std::mutex grabsMutex_;
  std::vector<HotKey> chords_;
  std::set<X11Grab> grabbed_;
  std::set<std::uint8_t> grabbedKeycodes_;
  // Grabs another client holds, logged when first refused: each start of the tap and each new set of
  // combinations (a press may add some) tries them again, quietly, until one is taken.
  std::set<X11Grab> refusalsLogged_;

  std::atomic<bool> observeKnown_ = false;
  std::atomic<bool> postKnown_ = false;
};
