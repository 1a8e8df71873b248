#pragma once
// The top-level window that has the keyboard focus, and bringing a window back to the front: what a
// paste needs to know about its target (whose window, which kind of program) and to restore it.
//
// Thread-safety: every member may be called from any thread (back ends use their own connection).
#include <cstdint>
#include <optional>
#include <string>

struct FocusedWindow {
  std::uint32_t id = 0;     // the window system's identifier of the top-level window
  std::optional<int> pid;   // the owning process, when the window says
  std::string instanceName; // WM_CLASS: the program's instance and class names ("xterm", "XTerm")
  std::string className;
  friend bool operator==(const FocusedWindow&, const FocusedWindow&) = default;
};

class FocusWindows {
 public:
  virtual ~FocusWindows() = default;
  virtual std::optional<FocusedWindow> focused() = 0;
  // Raises the window and gives it the focus (through the window manager where one runs); false when
  // the window is gone or not shown.
  virtual bool activate(std::uint32_t window) = 0;
};
