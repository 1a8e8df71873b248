#include "Murla/Platform/WindowImage/X11WindowImage.h"

#include <QGuiApplication>
#include <QImage>
#include <QVariant>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The window's depth, asked of the server once per native window and kept on the QWindow (0: unknown).
uint8_t depthOf(xcb_connection_t* c, QWindow& window, xcb_window_t id) {
  constexpr const char* key = "murlaX11Depth";
  const QVariantList kept = window.property(key).toList();
  if (kept.size() == 2 && kept[0].toULongLong() == id) return static_cast<uint8_t>(kept[1].toUInt());
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr), &std::free);
  const uint8_t depth = geometry ? geometry->depth : 0;
  window.setProperty(key, QVariantList{QVariant::fromValue<qulonglong>(id), depth});
  return depth;
}

// Whether the server lays pixels of this depth out as 32-bit words in this machine's byte order, as a
// QImage of 32 bits a pixel holds them.
bool takes32BitPixels(xcb_connection_t* c, uint8_t depth) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
  if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != littleEndian) return false;
  for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format))
    if (format.data->depth == depth) return format.data->bits_per_pixel == 32;
  return false;
}

// A graphics context for drawables of the depth (one for each depth, kept for the connection's life).
xcb_gcontext_t contextFor(xcb_connection_t* c, xcb_window_t drawable, uint8_t depth) {
  static std::map<std::pair<xcb_connection_t*, uint8_t>, xcb_gcontext_t> contexts;
  auto& context = contexts[{c, depth}];
  if (!context) {
    context = xcb_generate_id(c);
    xcb_create_gc(c, context, drawable, 0, nullptr);
  }
  return context;
}

}  // namespace

bool X11WindowImage::put(QWindow& window, const QImage& image, QPoint at) {
  xcb_connection_t* c = connection();
  if (!c || image.isNull() || image.depth() != 32 || !window.handle()) return false;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const uint8_t depth = depthOf(c, window, id);
  if (depth == 0 || !takes32BitPixels(c, depth)) return false;
  const xcb_gcontext_t context = contextFor(c, id, depth);
  // A request may not exceed the server's limit (in 4-byte units): larger images go in bands of rows.
  const std::size_t limit = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
  const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 4;
  constexpr std::size_t header = 24;  // the PutImage request's own fields
  const int bandRows = static_cast<int>(std::clamp<std::size_t>((limit - header) / rowBytes, 1, image.height()));
  for (int top = 0; top < image.height(); top += bandRows) {
    const int rows = std::min(bandRows, image.height() - top);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, id, context, static_cast<uint16_t>(image.width()),
                  static_cast<uint16_t>(rows), static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y() + top), 0,
                  depth, static_cast<uint32_t>(rowBytes * rows), image.constScanLine(top));
  }
  xcb_flush(c);
  return true;
}
