/*
 * Checks the query against a running X server. A helper window sets its class and, on request, its
 * process id, then writes its own id to the root window's active-window property. The query reads
 * that back over a separate connection, so what matters is what the server holds, not what this
 * client has queued.
 */
#include "Murla/Platform/Workspace/X11FrontApplication.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include "TestSupport/TestStack.h"

namespace {

// Publishes a window as the active one the way a window manager does (no window manager runs here).
class ActiveWindow {
 public:
  ActiveWindow(const char* resName, const char* resClass, bool withPid) : display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
    XClassHint hint{const_cast<char*>(resName), const_cast<char*>(resClass)};
    XSetClassHint(display_, window_, &hint);
    if (withPid) {
      // Xlib takes format 32 data as an array of long, even where long has 64 bits, so the process
      // id is widened first.
      long pid = getpid();
      XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    }
    setActive(window_);
  }
  ~ActiveWindow() {
    // Writes id 0, which the query reads as no active window, so no stale id is left for a later
    // test.
    setActive(None);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  void destroyWindowOnly() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }

 private:
  void setActive(Window window) {
    long value = static_cast<long>(window);
    XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False),
                    XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
    // Xlib queues requests; without the round trip the query could ask before the change arrives.
    XSync(display_, False);
  }
  Display* display_;
  Window window_;
};

TEST(X11FrontApplicationTest, ReadsClassAndProcessOfTheActiveWindow) {
  MURLA_REQUIRE_DISPLAY();
  ActiveWindow active("editor", "TextEditor", true);
  auto app = X11FrontApplication::query();
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(app->bundleID, "TextEditor");
  EXPECT_EQ(app->name, "TextEditor");
  EXPECT_EQ(app->pid, getpid());
}

TEST(X11FrontApplicationTest, NoActiveWindowOrAVanishedOneGivesNone) {
  MURLA_REQUIRE_DISPLAY();
  EXPECT_FALSE(X11FrontApplication::query().has_value());
  ActiveWindow active("editor", "TextEditor", false);
  active.destroyWindowOnly();
  // The root property still names the destroyed window, whose properties can no longer be read.
  EXPECT_FALSE(X11FrontApplication::query().has_value());
}

}  // namespace
