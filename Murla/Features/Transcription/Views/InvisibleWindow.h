#pragma once
// The borderless, transparent window that carries the dictation indicator over every application and
// every desktop. It never takes the keyboard focus and never activates Murla; it covers the whole screen
// under the mouse, and lets every click through except on the visible banner.
//
// Hosts one TranscriptionView. The native window exists only while the view shows something: without a
// compositing manager a full-screen translucent window would blank the screen, and a window that is not
// there cannot get in anyone's way. While shown it takes pointer input only on the banner (an X11 input
// shape); without a compositing manager it is also cut down to the banner (a bounding mask).
//
// Screens: placed on the screen under the mouse each time it appears, re-placed when screens are added,
// removed or change geometry, and, while shown, follows the mouse to another screen (polled every
// 250 ms, only while shown). Do not show or hide it yourself. GUI thread only.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include "Murla/Features/Transcription/Views/TranscriptionView.h"

class QScreen;

class InvisibleWindow : public QWidget {
 public:
  // The index of the first frame containing point (minimum edges inside, maximum edges outside), or -1.
  static int screenIndexContaining(const QList<QRect>& frames, QPoint point);

  explicit InvisibleWindow(TranscriptionView::StoreHandle store);
  ~InvisibleWindow() override;

  TranscriptionView* view() const { return view_; }
  QScreen* currentScreen() const { return currentScreen_; }
  // The part of the window that takes pointer input (the banner's card); empty while hidden.
  QRegion inputRegion() const { return region_; }

  // Moves to the screen under the mouse (always re-applies its frame).
  void moveToScreenUnderMouse();
  // Moves only when the mouse is on another screen than the current one.
  void followScreenUnderMouse();

 private:
  static QScreen* screenUnderMouse();
  void placeOn(QScreen* screen);
  void applyRegion(const QRegion& region);
  void watchScreen(QScreen* screen);

  TranscriptionView* view_;
  QScreen* currentScreen_ = nullptr;
  QTimer follow_;
  QRegion region_;
  bool compositing_ = false;
};
