/*
 * Finds the front application by following X properties: the root window names the active window,
 * and that window's class and process id describe its application. Each read sends a request and
 * waits for its reply. The helpers turn a failed, missing or wrongly typed property into an empty
 * answer, so the query only tests for emptiness and gives up or goes on.
 */
#include "Murla/Platform/Workspace/X11FrontApplication.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

// Through xcb rather than Xlib: errors come back per request (a window that vanished between two reads
// is an ordinary answer), and no process-wide error handler is touched.
namespace {

struct ConnectionCloser {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
struct Freer {
  void operator()(void* data) const { std::free(data); }
};
using Reply = std::unique_ptr<xcb_get_property_reply_t, Freer>;

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
  // The 1 asks only for an existing atom: a name that no client has used yet gives XCB_ATOM_NONE,
  // which property() answers without a request.
  std::unique_ptr<xcb_intern_atom_reply_t, Freer> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.data()), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

Reply property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, uint32_t longs) {
  if (name == XCB_ATOM_NONE) return nullptr;
  Reply reply(xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, longs), nullptr));
  // A missing property is answered with type None and a mismatch with the type found; both end
  // here.
  if (!reply || reply->type != type) return nullptr;
  return reply;
}

std::optional<uint32_t> cardinal(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  auto reply = property(connection, window, name, type, 1);
  // The length counts bytes, so 4 is one 32-bit item.
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
  return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

}  // namespace

namespace X11FrontApplication {

std::optional<FrontApplication> query(const std::string& displayName) {
  std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(
      xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr));
  // xcb_connect reports failure through an object that holds the error, not through null, and that
  // object still has to be disconnected.
  if (!connection || xcb_connection_has_error(connection.get())) return std::nullopt;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
  if (!screen) return std::nullopt;

  const auto active = cardinal(connection.get(), screen->root, atom(connection.get(), "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
  if (!active || *active == XCB_WINDOW_NONE) return std::nullopt;

  FrontApplication app;
  // WM_CLASS holds two NUL-terminated texts: the instance name, then the class.
  if (auto reply = property(connection.get(), *active, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256)) {
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const std::string_view both(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    const auto split = both.find('\0');
    if (split != std::string_view::npos) {
      // For "editor\0TextEditor\0" split is 6. The rest still ends in a NUL, which the next line
      // cuts off; without one, find gives npos and the whole rest is kept.
      auto cls = both.substr(split + 1);
      cls = cls.substr(0, cls.find('\0'));
      if (!cls.empty()) {
        app.bundleID = std::string(cls);
        app.name = std::string(cls);
      }
    }
  }
  if (auto pid = cardinal(connection.get(), *active, atom(connection.get(), "_NET_WM_PID"), XCB_ATOM_CARDINAL))
    app.pid = static_cast<std::int32_t>(*pid);
  // Either a class or a process id is enough for an answer.
  if (!app.bundleID && app.pid == 0) return std::nullopt;
  return app;
}

}  // namespace X11FrontApplication
