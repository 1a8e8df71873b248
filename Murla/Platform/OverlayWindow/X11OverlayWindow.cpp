/*
 * Talks to the X server over Qt's own xcb connection to shape a window's input area, look for a
 * compositing manager and set the desktop property. Every public function starts from that
 * connection and gives up when it is null, so nothing is sent on another platform. The input-shape
 * functions also need the SHAPE extension. Requests without a reply sit in xcb's buffer, which is
 * why the functions that change something end with a flush.
 */
#include "Murla/Platform/OverlayWindow/X11OverlayWindow.h"

#include <cstdlib>
#include <string>
#include <vector>
#include <QGuiApplication>
#include <QRegion>
#include <QWindow>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

bool hasShapeExtension(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* reply = xcb_get_extension_data(c, &xcb_shape_id);
  return reply && reply->present;
}

std::vector<xcb_rectangle_t> rectangles(const QRegion& region, qreal ratio) {
  std::vector<xcb_rectangle_t> out;
  for (const QRect& r : region) {
    // X11 counts device pixels: at a ratio of 1.5 the rectangle 10,20 100x40 becomes 15,30 150x60.
    const QRect scaled(QPoint(qRound(r.x() * ratio), qRound(r.y() * ratio)),
                       QSize(qRound(r.width() * ratio), qRound(r.height() * ratio)));
    out.push_back({static_cast<int16_t>(scaled.x()), static_cast<int16_t>(scaled.y()),
                   static_cast<uint16_t>(scaled.width()), static_cast<uint16_t>(scaled.height())});
  }
  return out;
}

}  // namespace

bool X11OverlayWindow::available() {
  xcb_connection_t* c = connection();
  return c && hasShapeExtension(c);
}

void X11OverlayWindow::setInputRegion(QWindow& window, const QRegion& region) {
  xcb_connection_t* c = connection();
  if (!c || !hasShapeExtension(c)) return;
  const auto rects = rectangles(region, window.devicePixelRatio());
  // Zero rectangles still set a shape, an empty one, and that is how an empty region lets clicks
  // through.
  xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                       static_cast<xcb_window_t>(window.winId()), 0, 0, static_cast<uint32_t>(rects.size()),
                       rects.data());
  xcb_flush(c);
}

void X11OverlayWindow::clearInputRegion(QWindow& window) {
  xcb_connection_t* c = connection();
  if (!c || !hasShapeExtension(c)) return;
  // A mask of XCB_NONE drops the shape altogether, unlike an empty shape, so input returns to the
  // whole window.
  xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, static_cast<xcb_window_t>(window.winId()), 0, 0,
                 XCB_NONE);
  xcb_flush(c);
}

bool X11OverlayWindow::hasCompositingManager() {
  xcb_connection_t* c = connection();
  if (!c) return false;
  int screen = 0;
  if (const char* display = std::getenv("DISPLAY")) {
    const std::string name(display);
    // The dot counts only after the last colon: ":0.1" gives screen 1, while ":0" and "a.b:0" keep
    // screen 0.
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > name.rfind(':')) screen = std::atoi(name.c_str() + dot + 1);
  }
  const std::string atomName = "_NET_WM_CM_S" + std::to_string(screen);
  // The 1 is only_if_exists: the atom is not created, and XCB_ATOM_NONE means nobody has named
  // this selection, so nobody owns it.
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(atomName.size()), atomName.c_str()), nullptr);
  if (!atom) return false;
  const xcb_atom_t name = atom->atom;
  std::free(atom);
  if (name == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, name), nullptr);
  if (!owner) return false;
  const bool owned = owner->owner != XCB_NONE;
  std::free(owner);
  return owned;
}

void X11OverlayWindow::showOnAllDesktops(QWindow& window) {
  xcb_connection_t* c = connection();
  if (!c) return;
  static const char name[] = "_NET_WM_DESKTOP";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
  if (!atom) return;
  const uint32_t allDesktops = 0xFFFFFFFF;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), atom->atom,
                      XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
  std::free(atom);
  xcb_flush(c);
}
