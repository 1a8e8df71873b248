#pragma once
// A global source of key events and mouse clicks: the "tap" the key-event monitor runs while somebody
// listens. Back ends: X11KeyMonitor (XInput2 raw events, passive grabs to swallow) and EvdevKeyMonitor
// (/dev/input, with grab and re-emission through uinput where /dev/uinput is writable).
//
// Contract:
// - start() installs the tap; the callback is then called on the back end's own event thread, one event
//   at a time and in the order the events happened, until stop() returns. stop() must not be called from
//   that thread.
// - The callback answers true to swallow a key event. Whether a swallow takes effect depends on the back
//   end: X11 can hold back only the combinations named by setSwallowableKeys (everything else has reached
//   its window already); evdev can hold back any key while it grabs the keyboards, and none while it only
//   observes. Mouse clicks are never swallowed.
// - Autorepeat is never a release: a held key repeats as key downs, and its one key up comes when it is
//   let go.
// - A tap that breaks while running (lost display connection, keyboards gone) reports `tapDisabled` once
//   and delivers nothing more; the owner stops it and starts a new one.
// - canObserveKeys and canPostKeys answer the two permissions on this desktop; they may be called from
//   any thread and open no lasting resources. answersAreFinal tells when both have said yes for good.
#include <functional>
#include <string_view>
#include <vector>

#include "MurlaCore/Keys/HotKey.h"
#include "MurlaCore/Keys/KeyEvent.h"

struct TapEvent {
  enum class Type { keyDown, keyUp, flagsChanged, mouseDown, tapDisabled };
  Type type = Type::keyDown;
  // Key events: the key for a key down (repeats included), none otherwise; the modifiers held after the
  // event, with sides.
  KeyEvent keyEvent;
  // tapDisabled: why, for the log ("connectionLost", "devicesGone").
  std::string_view disabledBy;
};

class KeyMonitor {
 public:
  using Callback = std::function<bool(const TapEvent&)>;

  virtual ~KeyMonitor() = default;

  // "X11" or "evdev", for the log.
  virtual std::string_view backendName() const = 0;

  // Input Monitoring: global key events can be observed (an X11 display with XInput2; or a keyboard
  // under /dev/input that can be read).
  virtual bool canObserveKeys() = 0;
  // Accessibility: key events can be posted (XTest on the display; or /dev/uinput writable).
  virtual bool canPostKeys() = 0;
  // Whether canObserveKeys and canPostKeys have both answered yes and can no longer change their answer
  // while this process runs, so that nobody needs to ask again. False unless the back end knows.
  virtual bool answersAreFinal() { return false; }

  // Installs the tap; false when it cannot be made (nothing is delivered then). A running tap is kept.
  virtual bool start(Callback callback) = 0;
  virtual void stop() = 0;

  // The combinations a handler may want to swallow; modifier sides are decided at event time, so a
  // chord stands for every side of its modifiers. Callable from any thread, also while running.
  virtual void setSwallowableKeys(std::vector<HotKey> chords) = 0;
};
