#pragma once
// The Typing Access coaching panel: a small dark window near the top right of the primary screen that
// shows what to do on this desktop so that Murla can type into other applications, and closes itself once
// it can.
//
//   hidden --show()--> shown (panel on screen, poll running) --close()--> hidden
//
// show() while shown only brings the panel back to the front (also after its own close button hid it);
// the poll and its time limit go on. The poll checks Typing Access every half second on the environment's
// clock, off the GUI thread, and closes the panel once the check passes or more than 300 s have passed
// since the poll began. "Skip" closes it. After a close, show() builds a fresh panel at the corner with a
// fresh time limit.
//
// GUI thread only, except the environment's operations, which the poll calls on its own thread.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "Murla/Features/Settings/AccessibilityCoaching.h"
#include "MurlaCore/Store/Clock.h"

struct CoachMarkEnvironment {
  std::function<bool()> canType;                                   // the Typing Access check
  std::function<std::chrono::steady_clock::time_point()> now;      // a monotonic clock
  std::function<bool(std::chrono::nanoseconds, std::stop_token)> sleep;  // as Clock::sleep

  static CoachMarkEnvironment live(std::function<bool()> canType);
};

class AccessibilityCoachMarkController {
 public:
  static constexpr std::chrono::milliseconds pollInterval{500};
  static constexpr std::chrono::seconds timeLimit{300};
  static constexpr int panelWidth = 360;
  static constexpr int screenInset = 32;

  // At start, on the GUI thread: the application's controller, polling `canType` on the steady clock; its
  // panel closes when the application is about to quit.
  static std::shared_ptr<AccessibilityCoachMarkController> live(std::function<bool()> canType);
  // What the dependencies hold so that every Accessibility request shows this controller's one panel
  // (asked of the GUI thread from wherever the request runs). Keeps the controller.
  static AccessibilityCoachingPresenter presenter(std::shared_ptr<AccessibilityCoachMarkController> controller);

  explicit AccessibilityCoachMarkController(CoachMarkEnvironment environment = {});
  ~AccessibilityCoachMarkController();
  AccessibilityCoachMarkController(const AccessibilityCoachMarkController&) = delete;
  AccessibilityCoachMarkController& operator=(const AccessibilityCoachMarkController&) = delete;

  // Set once at start (before the first show), or by tests.
  void setEnvironment(CoachMarkEnvironment environment);

  void show();
  void close();

  // The panel while one exists (hidden by its own close button or not); null otherwise.
  QWidget* panel() const { return panel_; }
  bool isPolling() const { return poll_ != nullptr; }

 private:
  void startPolling();

  CoachMarkEnvironment environment_;
  QObject context_;  // receives the poll's results on the GUI thread
  QPointer<QWidget> panel_;
  std::unique_ptr<std::jthread> poll_;
};
