#pragma once
// Clicks through the X server as a user's mouse would (XTest), for tests of real windows under Xvfb.
// Link x11 and xtst (Murla::x11overlaywindowtest). Include it last: Xlib defines macros (Status, None,
// Bool) that clash with other headers.
#include <QPoint>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

class XTestMouse {
 public:
  XTestMouse() : display_(XOpenDisplay(nullptr)) {}
  ~XTestMouse() {
    if (display_) XCloseDisplay(display_);
  }
  XTestMouse(const XTestMouse&) = delete;
  XTestMouse& operator=(const XTestMouse&) = delete;

  bool isAvailable() const {
    int event = 0, error = 0, major = 0, minor = 0;
    return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
  }

  // button: 1 left, 3 right. point in screen coordinates.
  void click(QPoint point, unsigned button = 1) const {
    XTestFakeMotionEvent(display_, -1, point.x(), point.y(), CurrentTime);
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XFlush(display_);
  }
  void rightClick(QPoint point) const { click(point, 3); }

 private:
  ::Display* display_;
};
