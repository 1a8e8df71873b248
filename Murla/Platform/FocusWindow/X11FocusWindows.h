#pragma once
// FocusWindows on an X11 display over XCB (errors come back per request, so a window that vanished
// meanwhile is just an answer). The focused window is the _NET_ACTIVE_WINDOW of a running window
// manager, else the input focus climbed up to the window carrying WM_CLASS.
#include <memory>
#include <mutex>

#include "Murla/Platform/FocusWindow/FocusWindow.h"

struct xcb_connection_t;

class X11FocusWindows final : public FocusWindows {
 public:
  X11FocusWindows();
  ~X11FocusWindows() override;
  X11FocusWindows(const X11FocusWindows&) = delete;
  X11FocusWindows& operator=(const X11FocusWindows&) = delete;

  bool isAvailable() const { return connection_ != nullptr; }
  std::optional<FocusedWindow> focused() override;
  bool activate(std::uint32_t window) override;

 private:
  std::mutex mutex_;
  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
};
