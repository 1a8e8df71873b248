/*
 * Edits a window's _NET_WM_STATE list over Qt's own xcb connection. Setting the hints reads the
 * list, adds or removes the two atoms and writes it back; for a visible window it also sends the
 * window manager a request. Both public calls start from connection() and stop there when Qt is
 * not running on X11.
 */
#include "Murla/Platform/WindowHints/X11WindowHints.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// xcb returns replies in malloc'ed memory that the caller must free.
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// The 0 asks the server to create the atom if it does not exist yet. A failed request gives
// XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
  ReplyPtr<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr),
      &std::free);
  if (!reply) return XCB_ATOM_NONE;
  return reply->atom;
}

// Reads at most 1024 atoms. A window without the property answers with another type and format,
// giving an empty list.
std::vector<xcb_atom_t> stateAtoms(xcb_connection_t* c, xcb_window_t window, xcb_atom_t netWmState) {
  ReplyPtr<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, netWmState, XCB_ATOM_ATOM, 0, 1024), nullptr),
      &std::free);
  if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM) return {};
  const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes: 8 bytes are 2 atoms.
  return {values, values + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t)};
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
  ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
  if (!tree) return XCB_WINDOW_NONE;
  return tree->root;
}

}  // namespace

void X11WindowHints::setSkipTaskbarAndPager(QWindow& window, bool skip) {
  xcb_connection_t* c = connection();
  if (!c) return;
  // winId creates the native window if there is none yet, so the hints can be set before the first
  // show.
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_atom_t netWmState = atom(c, "_NET_WM_STATE");
  const xcb_atom_t hints[2] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};

  // The write below replaces the whole property, so the present states are read first to keep the
  // others.
  auto atoms = stateAtoms(c, id, netWmState);
  for (xcb_atom_t hint : hints) {
    const auto at = std::find(atoms.begin(), atoms.end(), hint);
    // Added only when absent: a list already holding the pager hint gains just the taskbar one.
    if (skip && at == atoms.end()) atoms.push_back(hint);
    if (!skip && at != atoms.end()) atoms.erase(at);
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, netWmState, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(atoms.size()), atoms.data());

  if (window.isVisible()) {
    // A mapped window's states belong to the window manager: ask it (EWMH _NET_WM_STATE message).
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = netWmState;
    message.data.data32[0] = skip ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
    message.data.data32[1] = hints[0];
    message.data.data32[2] = hints[1];
    message.data.data32[3] = 1;  // from a normal application
    // Sent to the root window with the masks a window manager listens with there.
    xcb_send_event(c, 0, rootOf(c, id),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
  }
  // xcb buffers requests; without a flush these could wait unsent.
  xcb_flush(c);
}

std::vector<std::string> X11WindowHints::netWmStates(QWindow& window) {
  xcb_connection_t* c = connection();
  if (!c) return {};
  std::vector<std::string> names;
  for (xcb_atom_t a : stateAtoms(c, static_cast<xcb_window_t>(window.winId()), atom(c, "_NET_WM_STATE"))) {
    ReplyPtr<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr), &std::free);
    // The name is not null-terminated, so its length is passed along. An atom whose name cannot be
    // fetched is left out.
    if (name) names.emplace_back(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
  }
  return names;
}
