/*
 * Finds what a key types by keeping a local copy of the X server's keymap and keyboard state and
 * looking keys up in it. open() connects, subscribes to XKB events and loads the first copy;
 * label() then applies the queued events before each lookup, so the copy is only as fresh as the
 * last call. A group switch updates the state in place, while a keymap change replaces keymap and
 * state together. The lookup itself, labelIn(), uses no connection and works on any keymap.
 */
#include "Murla/Platform/KeyboardLayout/X11KeyLabeler.h"

// The XKB protocol header names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <cstdlib>

#include "MurlaCore/Logging/MurlaLog.h"

namespace {
constexpr int evdevOffset = 8;  // X11 key code = Linux input key code + 8

// Every XKB event arrives under the extension's one event code; its own type is in the second byte.
struct XkbEventHead {
  // Laid over the raw event bytes, so field order and sizes must stay as the protocol has them:
  // deviceID is at byte 8 in the three event types selected below.
  std::uint8_t responseType;
  std::uint8_t xkbType;
  std::uint16_t sequence;
  xcb_timestamp_t time;
  std::uint8_t deviceID;
};

// Keymap changes (setxkbmap, a new keyboard) and group switches.
bool selectLayoutEvents(xcb_connection_t* connection, std::int32_t device) {
  constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                   XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
  constexpr std::uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                     XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                     XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                     XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  constexpr std::uint16_t newKeyboard =
      XCB_XKB_NKN_DETAIL_KEYCODES | XCB_XKB_NKN_DETAIL_GEOMETRY | XCB_XKB_NKN_DETAIL_DEVICE_ID;
  // Only group changes are asked for: labels ignore modifiers, so pressing Shift need not send an
  // event.
  constexpr std::uint16_t groups =
      XCB_XKB_STATE_PART_GROUP_BASE | XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
  xcb_xkb_select_events_details_t details{};
  details.affectNewKeyboard = newKeyboard;
  details.newKeyboardDetails = newKeyboard;
  details.affectState = groups;
  details.stateDetails = groups;
  // Map events take their parts from the two mapParts arguments, the other two types from details.
  // The checked form makes a refusal come back through xcb_request_check instead of the event
  // queue.
  const xcb_void_cookie_t cookie = xcb_xkb_select_events_aux_checked(
      connection, static_cast<xcb_xkb_device_spec_t>(device), events, 0, 0, mapParts, mapParts, &details);
  xcb_generic_error_t* error = xcb_request_check(connection, cookie);
  std::free(error);
  return error == nullptr;
}
}  // namespace

std::unique_ptr<X11KeyLabeler> X11KeyLabeler::open() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    // xcb_connect returns an object even when it fails, and that object has to be released too.
    xcb_disconnect(connection);
    MurlaLog::keyEvent().info("No X display: key caps show the keys' own names");
    return nullptr;
  }
  std::uint8_t xkbEvent = 0;
  const bool xkb = xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                               XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEvent,
                                               nullptr);
  const std::int32_t device = xkb ? xkb_x11_get_core_keyboard_device_id(connection) : -1;
  if (device < 0 || !selectLayoutEvents(connection, device)) {
    xcb_disconnect(connection);
    MurlaLog::keyEvent().error("The X display's keyboard layout cannot be read: key caps show the keys' own names");
    return nullptr;
  }
  // From here the labeler owns the connection, so the early return below closes it through the
  // destructor. Events were selected before the keymap is loaded: a change in between stays queued
  // and is picked up by the first label().
  std::unique_ptr<X11KeyLabeler> labeler(new X11KeyLabeler(connection, device, xkbEvent));
  if (!labeler->context_ || !labeler->loadKeymap()) {
    MurlaLog::keyEvent().error("The X display's keymap cannot be compiled: key caps show the keys' own names");
    return nullptr;
  }
  MurlaLog::keyEvent().info("Key caps follow the X display's keyboard layout");
  return labeler;
}

X11KeyLabeler::X11KeyLabeler(xcb_connection_t* connection, std::int32_t device, std::uint8_t xkbEvent)
    : connection_(connection), device_(device), xkbEvent_(xkbEvent), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

X11KeyLabeler::~X11KeyLabeler() { xcb_disconnect(connection_); }

bool X11KeyLabeler::loadKeymap() {
  XkbKeymapPtr keymap(
      xkb_x11_keymap_new_from_device(context_.get(), connection_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS));
  XkbStateHandle state(keymap ? xkb_x11_state_new_from_device(keymap.get(), connection_, device_) : nullptr);
  if (!state) return false;
  // Replaced only once both new objects exist, so a failed load leaves the old pair in use. The
  // two must change together, as a state belongs to the keymap it was made from.
  state_ = std::move(state);
  keymap_ = std::move(keymap);
  return true;
}

void X11KeyLabeler::readEvents() {
  // One layout change can send several events; the flag turns them into a single reload, the only
  // step here that has to ask the server.
  bool reload = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    const auto* head = reinterpret_cast<const XkbEventHead*>(event);
    // The top bit marks events sent by another client and is masked off before comparing.
    if ((event->response_type & 0x7f) == xkbEvent_ && head->deviceID == device_) {
      if (head->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || head->xkbType == XCB_XKB_MAP_NOTIFY) {
        reload = true;
      } else if (head->xkbType == XCB_XKB_STATE_NOTIFY && state_) {
        const auto* s = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
        // The event carries the complete state, not a difference, so these values replace the old
        // ones.
        xkb_state_update_mask(state_.get(), s->baseMods, s->latchedMods, s->lockedMods, s->baseGroup, s->latchedGroup,
                              s->lockedGroup);
      }
    }
    std::free(event);
  }
  if (reload && !loadKeymap()) MurlaLog::keyEvent().error("The changed keymap cannot be compiled; keeping the last one");
}

std::optional<std::string> X11KeyLabeler::label(KeyboardKey key) {
  // Guards the event queue, keymap_ and state_ together, since readEvents can replace both
  // objects.
  std::lock_guard lock(mutex_);
  if (xcb_connection_has_error(connection_)) return std::nullopt;
  readEvents();
  return labelIn(keymap_.get(), xkb_state_serialize_layout(state_.get(), XKB_STATE_LAYOUT_EFFECTIVE), key);
}

// For the place of "y" in a German layout: evdev code 21 becomes X11 key code 29, its symbol "z"
// is raised to "Z", and "Z" is returned.
std::optional<std::string> X11KeyLabeler::labelIn(xkb_keymap* keymap, xkb_layout_index_t group, KeyboardKey key) {
  const auto code = KeyboardKeys::evdevCode(key);
  if (!code || !keymap) return std::nullopt;
  XkbStateHandle state(xkb_state_new(keymap));
  if (!state) return std::nullopt;
  // A fresh state with only the group set: Shift or Caps Lock on the display cannot change the
  // label.
  xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, group);
  const xkb_keysym_t sym = xkb_keysym_to_upper(
      xkb_state_key_get_one_sym(state.get(), static_cast<xkb_keycode_t>(*code + evdevOffset)));
  char text[8] = {};
  // The returned length includes the closing zero: "Z" gives 2, a symbol without a character gives
  // 0.
  if (xkb_keysym_to_utf8(sym, text, sizeof text) <= 1) return std::nullopt;
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x20 || first == 0x7f) return std::nullopt;  // Return, Tab, Backspace, Delete type control codes
  return std::string(text);
}
