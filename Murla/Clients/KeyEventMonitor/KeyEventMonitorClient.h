#pragma once
// The global key-event monitor: every key press, key release, modifier change and mouse-button press of
// the desktop, handed to registered handlers. A handler that answers true swallows a key event (the front
// application does not get it); mouse clicks are never swallowed; while Accessibility or Input Monitoring
// is missing, events pass untouched and no handler is called.
//
// Monitoring runs while handlers are registered: the first registration starts it and removing the last
// one stops it. Registration and removal take effect before the call returns.
//
// Threads: handlers are called on the monitor's event thread, one event at a time, while the event is
// held back; they must answer at once (read shared values, start a task, never wait). Every operation may
// be called from any thread, the event thread included.
#include <functional>
#include <vector>

#include "MurlaCore/Keys/HotKey.h"
#include "MurlaCore/Keys/InputEvent.h"
#include "MurlaCore/Keys/KeyEvent.h"
#include "MurlaCore/Shared/Operation.h"
#include "MurlaCore/Shared/Subscription.h"

struct KeyEventMonitorToken {
  // Removes the handler the token was returned for; calling it again removes nothing more.
  Operation<void()> cancelHandler{"KeyEventMonitorToken.cancelHandler", [] {}};
  // The key combinations the handler may answer true for, replacing the ones named before. On X11 only
  // these can be held back (they are grabbed; any other key reaches its window whatever the handler
  // answers), so a handler names its hotkey, and Escape or Return only while it means to take them.
  // Modifier sides are decided by the handler at event time. Evdev with uinput can hold back any key.
  Operation<void(std::vector<HotKey>)> setSwallowableKeys{"KeyEventMonitorToken.setSwallowableKeys",
                                                          [](std::vector<HotKey>) {}};
};

struct KeyEventMonitorClient {
  using KeyHandler = std::function<bool(const KeyEvent&)>;
  using InputHandler = std::function<bool(const InputEvent&)>;

  // Every key event from now on (never swallowed), in order, until the subscription ends. The callback
  // runs on a delivery thread of its own, so a slow reader never holds the keyboard back; events wait for
  // it without limit.
  Operation<Subscription(std::function<void(const KeyEvent&)>)> listenForKeyPress{
      "KeyEventMonitorClient.listenForKeyPress"};
  Operation<KeyEventMonitorToken(KeyHandler)> handleKeyEvent{"KeyEventMonitorClient.handleKeyEvent"};
  Operation<KeyEventMonitorToken(InputHandler)> handleInputEvent{"KeyEventMonitorClient.handleInputEvent"};
  // Declare that monitoring is wanted, or no longer wanted; the tap itself still needs a handler.
  Operation<void()> startMonitoring{"KeyEventMonitorClient.startMonitoring"};
  Operation<void()> stopMonitoring{"KeyEventMonitorClient.stopMonitoring"};

  // One live monitor over the back end chosen for this session (see KeyMonitorFactory.h).
  static KeyEventMonitorClient live();
};
