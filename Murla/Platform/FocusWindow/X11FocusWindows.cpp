/*
 * Asks the X server for the focused program window and brings a window forward, over one
 * connection opened in the constructor. Both operations hold the mutex for their whole exchange
 * and wait for replies, so calls from several threads run one after another. Each first finds out
 * whether a window manager runs, because that decides between the manager's word and the server's
 * own focus. Without a display the connection stays null and both return at once with nothing or
 * false.
 */
#include "Murla/Platform/FocusWindow/X11FocusWindows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "MurlaCore/Logging/MurlaLog.h"

namespace {

// XCB replies are allocated with malloc and belong to the caller. A failed request gives null,
// which free accepts; a copy would free the reply twice.
template <class T>
struct Reply {
  T* reply = nullptr;
  explicit Reply(T* r) : reply(r) {}
  ~Reply() { std::free(reply); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return reply; }
  explicit operator bool() const { return reply != nullptr; }
};

// The 0 lets the server create an unknown atom, so NONE comes back only when the request fails.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  Reply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The length 1024 counts 32-bit units, so at most 4096 bytes are fetched. A missing property, one
// of another type and a vanished window all give an empty result.
std::vector<std::uint8_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  Reply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr));
  if (!r || r->type == XCB_ATOM_NONE) return {};
  const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(r.reply));
  return {data, data + xcb_get_property_value_length(r.reply)};
}

std::optional<std::uint32_t> cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  auto bytes = property(c, window, name, type);
  if (bytes.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data(), 4);
  return value;
}

// Whether a window manager runs: the root names its check window, and that window names itself. A
// manager that has gone leaves the root's properties behind (_NET_ACTIVE_WINDOW among them), but not
// its window.
bool managerRuns(xcb_connection_t* c, xcb_window_t root) {
  const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
  const auto manager = cardinal(c, root, check, XCB_ATOM_WINDOW);
  // A stale id fails here: its window is gone, or the id now belongs to a window that does not
  // name itself.
  return manager && *manager != XCB_WINDOW_NONE && cardinal(c, *manager, check, XCB_ATOM_WINDOW) == manager;
}

}  // namespace

X11FocusWindows::X11FocusWindows() {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  // xcb_connect returns a connection object even when it fails, so the error has to be asked for,
  // and that object still needs disconnecting.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    MurlaLog::pasteboard().error("Cannot open the X display to find the focused window");
    return;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // The display string picks the screen: ":0.1" gives 1, so the iterator moves one step to the
  // second root.
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  root_ = it.data->root;
  connection_ = c;
}

X11FocusWindows::~X11FocusWindows() {
  if (connection_) xcb_disconnect(connection_);
}

std::optional<FocusedWindow> X11FocusWindows::focused() {
  if (!connection_) return std::nullopt;
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = connection_;
  const xcb_atom_t wmClass = XCB_ATOM_WM_CLASS;
  const xcb_atom_t netActive = atom(c, "_NET_ACTIVE_WINDOW");
  const xcb_atom_t netPid = atom(c, "_NET_WM_PID");

  xcb_window_t window = XCB_WINDOW_NONE;
  if (managerRuns(c, root_)) window = cardinal(c, root_, netActive, XCB_ATOM_WINDOW).value_or(XCB_WINDOW_NONE);
  // Reached without a manager, and also when a running one names no active window.
  if (window == XCB_WINDOW_NONE) {
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus) return std::nullopt;
    window = focus->focus;
  }
  // Climb from the focus (possibly a child or the frame of a reparenting manager) to the client window.
  for (int depth = 0; depth < 32; ++depth) {
    // None and pointer root are special focus values rather than windows, and the root is no
    // program's window. The depth limit bounds the number of round trips.
    if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == root_) return std::nullopt;
    auto classBytes = property(c, window, wmClass, XCB_ATOM_STRING);
    if (!classBytes.empty()) {
      FocusedWindow result;
      result.id = window;
      const char* text = reinterpret_cast<const char*>(classBytes.data());
      // WM_CLASS is two zero-terminated strings. For "xterm", "XTerm" it has 12 bytes: first is 5,
      // the class starts at 6 and has at most 6 bytes left. strnlen keeps to the property's size
      // if a terminator is missing.
      const std::size_t first = strnlen(text, classBytes.size());
      result.instanceName.assign(text, first);
      if (first + 1 < classBytes.size())
        result.className.assign(text + first + 1, strnlen(text + first + 1, classBytes.size() - first - 1));
      if (auto pid = cardinal(c, window, netPid, XCB_ATOM_CARDINAL); pid && *pid > 0)
        result.pid = static_cast<int>(*pid);
      return result;
    }
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return std::nullopt;
    window = tree->parent;
  }
  return std::nullopt;
}

bool X11FocusWindows::activate(std::uint32_t window) {
  if (!connection_) return false;
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = connection_;
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  // The server refuses the input focus to a window that is not viewable, so stop before changing
  // anything.
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;

  const xcb_atom_t netActive = atom(c, "_NET_ACTIVE_WINDOW");
  if (managerRuns(c, root_)) {
    // A window manager runs: ask it, as a pager would (source 2), so focus stealing rules let it through.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = netActive;
    event.data.data32[0] = 2;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // The message goes to the root with the substructure masks, which is where a manager listens;
    // event.window names the window meant.
    xcb_send_event(c, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  } else {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // With FOCUS_PARENT the focus passes to the nearest viewable ancestor if this window is hidden
    // later.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
  }
  // A round trip, so the request is handled (or failed) before we answer.
  Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  // True means the server answered, not that the focus has moved: a manager acts on the message in
  // its own time.
  return static_cast<bool>(sync);
}
