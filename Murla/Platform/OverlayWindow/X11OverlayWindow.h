#pragma once
// An overlay window on X11: a window of ours that covers a whole screen, is shown on every desktop, and
// should only exist where it draws something.
//
// The input shape decides where the window receives pointer events: everywhere else clicks fall through
// to the windows beneath, as if ours were not there. The bounding shape decides where the window exists
// at all; without a compositing manager a translucent window's transparent pixels are not blended and
// show as black, so there the visible part must be cut out with the bounding shape as well
// (QWidget::setMask does that).
//
// Regions are in the window's device-independent pixels. Use on the GUI thread. Outside X11 (or without
// the SHAPE extension) every call does nothing and available() answers false.
class QRegion;
class QWindow;

namespace X11OverlayWindow {
bool available();
// Sets the input shape; an empty region lets every event through.
void setInputRegion(QWindow& window, const QRegion& region);
// Removes the input shape: the whole window receives events again.
void clearInputRegion(QWindow& window);
// Whether a compositing manager owns the screen's _NET_WM_CM_Sn selection.
bool hasCompositingManager();
// Asks the window manager to show the window on every virtual desktop (_NET_WM_DESKTOP 0xFFFFFFFF).
void showOnAllDesktops(QWindow& window);
}  // namespace X11OverlayWindow
