#pragma once
// Tests: real pointer and key input through the X server's XTest extension, at global screen
// coordinates (as a user's would arrive, through the window system). Link Murla::x11overlaywindowtest
// (x11, xtst). Include after Qt and GoogleTest headers: Xlib defines short macro names.
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPoint>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>
#include <optional>
#include <string>

// Counts the presses and releases of one key (an X key code: evdev code + 8) that reach a widget's window
// after the application-wide event filters. Qt's accessibility bridge is one of them: while AT-SPI is on it
// takes each key from the window system, keeps a copy until the desktop's registry has answered whether a
// listener takes the key, and only then posts the copy to the window. When the release is counted here the
// key has been handled and the bridge holds nothing of it; a test that ends sooner leaves the copies held
// at exit (or lost for a window already gone). The window must exist (shown once). Defined before the X11
// headers, whose macros take the names of Qt's key event types.
class DeliveredKeys : public QObject {
 public:
  DeliveredKeys(const QWidget* widget, quint32 keycode)
      : window_(widget->window()->windowHandle()), keycode_(keycode) {
    window_->installEventFilter(this);
  }
  int presses() const { return presses_; }
  int releases() const { return releases_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
      return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->nativeScanCode() != keycode_ || key->isAutoRepeat()) return false;
    ++(event->type() == QEvent::KeyPress ? presses_ : releases_);
    return false;
  }

 private:
  QWindow* window_;
  quint32 keycode_;
  int presses_ = 0;
  int releases_ = 0;
};

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

class XTestInput {
 public:
  XTestInput() : display_(XOpenDisplay(nullptr)) {}
  ~XTestInput() {
    if (display_) XCloseDisplay(display_);
  }
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;

  // False without a display or without the extension.
  bool available() const {
    int event = 0, error = 0, major = 0, minor = 0;
    return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
  }
  void moveTo(QPoint global) const {
    XTestFakeMotionEvent(display_, -1, global.x(), global.y(), CurrentTime);
    XFlush(display_);
  }
  // button: 1 left, 3 right.
  void press(QPoint global, unsigned button = 1) const {
    moveTo(global);
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XFlush(display_);
  }
  void release(QPoint global, unsigned button = 1) const {
    moveTo(global);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XFlush(display_);
  }
  void click(QPoint global, unsigned button = 1) const {
    press(global, button);
    release(global, button);
  }
  void rightClick(QPoint global) const { click(global, 3); }
  // Turns of the mouse wheel at a point: up (away from the user) for positive notches, down for negative.
  void wheel(QPoint global, int notches) const {
    moveTo(global);
    const unsigned button = notches > 0 ? 4 : 5;
    for (int turn = 0; turn < (notches > 0 ? notches : -notches); ++turn) {
      XTestFakeButtonEvent(display_, button, True, CurrentTime);
      XTestFakeButtonEvent(display_, button, False, CurrentTime);
    }
    XFlush(display_);
  }
  // At a point given in the widget's own coordinates (its centre by default), where the widget stands
  // once the events and layouts still pending have run.
  void click(const QWidget* widget, std::optional<QPoint> local = std::nullopt) const {
    const auto where = [&] { return widget->mapToGlobal(local.value_or(widget->rect().center())); };
    QPoint global = where();
    for (int round = 0; round < 10; ++round) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      const QPoint settled = where();
      if (settled == global) break;
      global = settled;
    }
    click(global);
  }
  // Presses and releases the key of an X keysym (XK_Escape, XK_Return …).
  void key(unsigned long keysym) const {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
  }
  // The key of `keysym` with a modifier key held (XK_Control_L, XK_Shift_L …).
  void key(unsigned long modifier, unsigned long keysym) const {
    const KeyCode held = XKeysymToKeycode(display_, modifier);
    XTestFakeKeyEvent(display_, held, True, CurrentTime);
    key(keysym);
    XTestFakeKeyEvent(display_, held, False, CurrentTime);
    XFlush(display_);
  }

  // Lower-case letters, digits and full stops (keys typed without modifiers).
  void type(const std::string& text) const {
    for (char c : text) key(c == '.' ? XK_period : static_cast<unsigned long>(static_cast<unsigned char>(c)));
  }

 private:
  ::Display* display_;
};

// Counts the mouse button releases and double clicks the window system delivers to a widget's window, each
// once however far it then travels among the widgets: when the releases are counted, the clicks sent
// through XTest have been handled. The window must exist (shown once).
class DeliveredClicks : public QObject {
 public:
  explicit DeliveredClicks(const QWidget* widget) : window_(widget->window()->windowHandle()) {
    window_->installEventFilter(this);
  }
  int releases() const { return releases_; }
  int doubleClicks() const { return doubleClicks_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    if (event->type() == QEvent::MouseButtonRelease) ++releases_;
    if (event->type() == QEvent::MouseButtonDblClick) ++doubleClicks_;
    return false;
  }

 private:
  QWindow* window_;
  int releases_ = 0;
  int doubleClicks_ = 0;
};

// For a test: the longest time between two clicks at one place that still makes a double click, while this
// lives. A long one makes two clicks a double click however long the machine takes in between; 0 makes
// every click a click of its own.
class DoubleClickInterval {
 public:
  explicit DoubleClickInterval(int ms) : before_(QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(ms);
  }
  ~DoubleClickInterval() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(before_); }
  DoubleClickInterval(const DoubleClickInterval&) = delete;
  DoubleClickInterval& operator=(const DoubleClickInterval&) = delete;

 private:
  int before_;
};

// Xlib's macros with everyday names end here: the sources compiled in one batch after this one, and the
// headers they include (HTTP, Qt), use those names for their own.
#undef Bool
#undef Status
#undef None
#undef Success
#undef True
#undef False
#undef Always
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
