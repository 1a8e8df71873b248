#pragma once
// Puts an image straight onto an X11 window, past Qt's backing store: for a small animation that redraws
// one rectangle many times a second. Qt's backing store shares its pixels with the X server and, before
// each paint over pixels it has just shown, waits for the server to answer a request, which wakes two of
// our threads at every frame; here the pixels travel in PutImage requests and nothing is awaited. Whatever
// Qt shows of the window later (it repaints or re-exposes that rectangle) replaces what was put.
//
// Use on the GUI thread. Outside X11 nothing is drawn.
#include <QPoint>

class QImage;
class QWindow;

namespace X11WindowImage {
// Copies the image (of device pixels, ARGB32 premultiplied or RGB32) to the window's native pixels at `at`.
// False, with nothing drawn, outside X11, before the window has its native window, or where the window's
// pixels are not 32 bits wide in this machine's byte order.
bool put(QWindow& window, const QImage& image, QPoint at);
}  // namespace X11WindowImage
