#pragma once
// openbox on the test display, for runs that need a window manager (focus and activation are its
// decisions then). Stopped by its pid; the properties a manager leaves on the root window are removed
// afterwards, so later tests see a display without one.
#include <QProcess>

class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Whether it runs and manages the display.
  bool isReady() const { return ready_; }
  // Ends it as a crash would (SIGKILL): its properties stay on the root window until this object goes.
  void crash();

  // Whether a window manager runs on the display (the root's check window exists and names itself).
  static bool runs();

 private:
  QProcess process_;
  bool ready_ = false;
};
