#include "Murla/Platform/Keys/X11KeyMonitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
// The XKB protocol header names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <linux/input-event-codes.h>
#include <map>
#include <string>

#include "MurlaCore/Logging/MurlaLog.h"

namespace {
constexpr int evdevOffset = 8;
constexpr std::uint16_t lockMask = XCB_MOD_MASK_LOCK;
constexpr std::uint16_t numLockMask = XCB_MOD_MASK_2;

struct ConnectionCloser {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

ConnectionPtr connect(int* screen = nullptr) {
  ConnectionPtr connection(xcb_connect(nullptr, screen));
  if (!connection || xcb_connection_has_error(connection.get())) return nullptr;
  return connection;
}

template <class Reply>
std::unique_ptr<Reply, decltype(&std::free)> owned(Reply* reply) {
  return {reply, &std::free};
}

// XInput 2.2 or later: raw events reach us whatever else grabs the keyboard.
bool hasXInput2(xcb_connection_t* connection) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
  if (!extension || !extension->present) return false;
  auto version = owned(xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2),
                                                        nullptr));
  return version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 2));
}

// Autorepeat reaches core clients as a release and a press of the held key with one time stamp, so a
// held key would seem to come up every repeat. With XKB's detectable autorepeat the server leaves out
// those releases for this connection: a held key repeats as presses, and its one release is the real one.
bool requestDetectableAutorepeat(xcb_connection_t* connection) {
  auto version = owned(xcb_xkb_use_extension_reply(
      connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
  if (!version || !version->supported) return false;
  constexpr std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  auto flags = owned(xcb_xkb_per_client_flags_reply(
      connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
  return flags && (flags->value & flag);
}

bool hasExtension(xcb_connection_t* connection, const char* name) {
  auto reply = owned(xcb_query_extension_reply(
      connection, xcb_query_extension(connection, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply && reply->present;
}

std::uint16_t maskOf(const Modifiers& modifiers, std::optional<Modifier::Kind> except = std::nullopt) {
  std::uint16_t mask = 0;
  for (auto kind : modifiers.sortedKinds())
    if (kind != except) mask |= static_cast<std::uint16_t>(ModifierKeys::x11Mask(kind));
  return mask;
}

void addWithLocks(std::set<X11Grab>& grabs, int keycode, std::uint16_t mask) {
  if (keycode <= 0 || keycode > 255) return;
  for (std::uint16_t locks : {std::uint16_t(0), lockMask, numLockMask, std::uint16_t(lockMask | numLockMask)})
    grabs.insert(X11Grab{static_cast<std::uint8_t>(keycode), static_cast<std::uint16_t>(mask | locks)});
}

// Scroll wheels report buttons 4 to 7: not clicks.
bool isClickButton(std::uint32_t button) { return button <= 3 || button >= 8; }
}  // namespace

void X11KeyMonitor::EventFree::operator()(xcb_generic_event_t* event) const { std::free(event); }

X11KeyMonitor::X11KeyMonitor() = default;

X11KeyMonitor::~X11KeyMonitor() { stop(); }

std::set<X11Grab> X11KeyMonitor::grabsFor(const std::vector<HotKey>& chords) {
  std::set<X11Grab> grabs;
  for (const HotKey& chord : chords) {
    if (chord.key) {
      if (auto keycode = KeyboardKeys::x11Keycode(*chord.key)) addWithLocks(grabs, *keycode, maskOf(chord.modifiers));
      continue;
    }
    for (const Modifier& member : chord.modifiers.modifiers()) {
      if (member.kind == Modifier::Kind::fn) continue;
      const auto [left, right] = ModifierKeys::codes(member.kind);
      const std::uint16_t others = maskOf(chord.modifiers, member.kind);
      if (member.side != Modifier::Side::right) addWithLocks(grabs, left + evdevOffset, others);
      if (member.side != Modifier::Side::left) addWithLocks(grabs, right + evdevOffset, others);
    }
  }
  return grabs;
}

// Extensions do not come and go while a server runs: a yes is kept, a no is asked again. Both are asked
// on one connection, as the key tap's checks ask one right after the other (a connection takes a while).
void X11KeyMonitor::askForExtensions() {
  auto connection = connect();
  if (!connection) return;
  if (!observeKnown_) observeKnown_ = hasXInput2(connection.get());
  if (!postKnown_) postKnown_ = hasExtension(connection.get(), "XTEST");
}

bool X11KeyMonitor::canObserveKeys() {
  if (!observeKnown_) askForExtensions();
  return observeKnown_;
}

bool X11KeyMonitor::canPostKeys() {
  if (!postKnown_) askForExtensions();
  return postKnown_;
}

bool X11KeyMonitor::start(Callback callback) {
  if (thread_.joinable()) return true;
  int screenNumber = 0;
  auto connection = connect(&screenNumber);
  if (!connection) {
    MurlaLog::keyEvent().error("Cannot connect to the X display for the key tap");
    return false;
  }
  if (!hasXInput2(connection.get())) {
    MurlaLog::keyEvent().error("The X display has no XInput 2.2; keys cannot be observed");
    return false;
  }
  const xcb_setup_t* setup = xcb_get_setup(connection.get());
  auto screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  root_ = screens.data->root;
  xiOpcode_ = xcb_get_extension_data(connection.get(), &xcb_input_id)->major_opcode;
  // Raw events report repeats as presses flagged as such; the core events of a swallowed combination
  // need the server's help.
  if (!requestDetectableAutorepeat(connection.get()))
    MurlaLog::keyEvent().error("The X display refuses detectable autorepeat; a held hotkey may seem to be released "
                               "at its first repeat");

  struct {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
             XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
  if (auto error = owned(xcb_request_check(
          connection.get(), xcb_input_xi_select_events_checked(connection.get(), root_, 1, &mask.head)))) {
    MurlaLog::keyEvent().error("Selecting raw key events failed (X error %d)", int(error->error_code));
    return false;
  }

  // Keys already down when the tap starts, so their releases make sense.
  std::vector<int> held;
  if (auto keymap = owned(xcb_query_keymap_reply(connection.get(), xcb_query_keymap(connection.get()), nullptr))) {
    for (int keycode = evdevOffset; keycode < 256; ++keycode)
      if (keymap->keys[keycode / 8] & (1u << (keycode % 8))) held.push_back(keycode - evdevOffset);
  }
  keys_.resetSource(0, held);

  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return false;
  callback_ = std::move(callback);
  queued_.clear();
  activeGrab_ = false;
  {
    std::lock_guard lock(grabsMutex_);
    connection_ = connection.release();
    grabbed_.clear();
    applyGrabsLocked();
  }
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
  return true;
}

void X11KeyMonitor::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
  thread_.join();
  closeConnection();
}

void X11KeyMonitor::closeConnection() {
  queued_.clear();
  {
    // Passive grabs end with the connection.
    std::lock_guard lock(grabsMutex_);
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    grabbed_.clear();
    grabbedKeycodes_.clear();
  }
  if (wakeFd_ >= 0) close(wakeFd_);
  wakeFd_ = -1;
  callback_ = nullptr;
}

void X11KeyMonitor::setSwallowableKeys(std::vector<HotKey> chords) {
  // XCB connections may be used from several threads: the grabs are made here, without waiting for the
  // event thread (which may itself be waiting for whoever calls this).
  std::lock_guard lock(grabsMutex_);
  chords_ = std::move(chords);
  if (!connection_) return;
  applyGrabsLocked();
  // Waiting for the replies here may have read events off the socket into XCB's queue, where the event
  // thread's poll does not see them: wake it to look.
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
}

void X11KeyMonitor::run() {
  bool reportedLoss = false;
  while (!stopping_) {
    while (auto event = nextEvent()) handle(event.get());
    if (!reportedLoss && xcb_connection_has_error(connection_)) {
      reportedLoss = true;
      callback_(TapEvent{TapEvent::Type::tapDisabled, {}, "connectionLost"});
    }
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {reportedLoss ? -1 : xcb_get_file_descriptor(connection_), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto drained = ::read(wakeFd_, &count, sizeof count);
    }
  }
}

X11KeyMonitor::EventPtr X11KeyMonitor::nextEvent() {
  if (!queued_.empty()) {
    EventPtr event = std::move(queued_.front());
    queued_.pop_front();
    return event;
  }
  return EventPtr(xcb_poll_for_event(connection_));
}

void X11KeyMonitor::handle(const xcb_generic_event_t* event) {
  const std::uint8_t type = event->response_type & 0x7f;
  if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
    handleCoreKey(reinterpret_cast<const xcb_key_press_event_t*>(event), type == XCB_KEY_PRESS);
    return;
  }
  if (type != XCB_GE_GENERIC) return;
  const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
  if (generic->extension != xiOpcode_) return;
  switch (generic->event_type) {
    case XCB_INPUT_RAW_KEY_PRESS: {
      const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
      if (!activeGrab_) handleRawKeyPress(raw->detail, raw->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT);
      break;
    }
    case XCB_INPUT_RAW_KEY_RELEASE: {
      const auto* raw = reinterpret_cast<const xcb_input_raw_key_release_event_t*>(event);
      if (!activeGrab_) deliver(static_cast<int>(raw->detail) - evdevOffset, KeyStateTracker::Change::release);
      break;
    }
    case XCB_INPUT_RAW_BUTTON_PRESS: {
      const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
      if (isClickButton(raw->detail)) callback_(TapEvent{TapEvent::Type::mouseDown, {}, {}});
      break;
    }
    default: break;
  }
}

bool X11KeyMonitor::isRawKeyEvent(const xcb_generic_event_t* event) const {
  if ((event->response_type & 0x7f) != XCB_GE_GENERIC) return false;
  const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
  return generic->extension == xiOpcode_ &&
         (generic->event_type == XCB_INPUT_RAW_KEY_PRESS || generic->event_type == XCB_INPUT_RAW_KEY_RELEASE);
}

void X11KeyMonitor::handleCoreKey(const xcb_key_press_event_t* key, bool press) {
  if (!activeGrab_) {
    // A grab's press that no raw event claimed: never leave the keyboard frozen, let it through.
    if (press) releaseFrozenKeyboard(key->time, false);
    return;
  }
  // While we hold the keyboard the server sends us no raw events (it counts them as delivered with the
  // grab): these core events are the keys, until the grabbed key comes up and the grab ends.
  const int code = static_cast<int>(key->detail) - evdevOffset;
  const auto change = !press                 ? KeyStateTracker::Change::release
                      : keys_.isHeld(0, code) ? KeyStateTracker::Change::repeat
                                              : KeyStateTracker::Change::press;
  deliver(code, change);
  if (!press && key->detail == activeGrabKeycode_) activeGrab_ = false;
}

void X11KeyMonitor::handleRawKeyPress(std::uint32_t keycode, bool repeat) {
  const int code = static_cast<int>(keycode) - evdevOffset;
  const auto change = repeat ? KeyStateTracker::Change::repeat : KeyStateTracker::Change::press;
  bool grabbed = false;
  {
    std::lock_guard lock(grabsMutex_);
    grabbed = keycode <= 255 && grabbedKeycodes_.contains(static_cast<std::uint8_t>(keycode));
  }
  if (!grabbed) {
    deliver(code, change);
    return;
  }
  // The server sends a device event's raw event before the core press of a grab it activates, and both
  // before it answers a later request and before the next key's raw event: after one round trip, the
  // grab's press (if any) is queued ahead of any other raw key event. A press of this key after one is a
  // later press's, queued already when this thread lags behind (a paste's Ctrl+V, then the paste-last
  // chord at once): it is left for that press's own raw event.
  owned(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  while (auto* queued = xcb_poll_for_queued_event(connection_)) queued_.emplace_back(queued);
  for (auto it = queued_.begin(); it != queued_.end(); ++it) {
    if (isRawKeyEvent(it->get())) break;
    if (((*it)->response_type & 0x7f) != XCB_KEY_PRESS) continue;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(it->get());
    if (press->detail != keycode) continue;
    const std::uint32_t pressTime = press->time;
    queued_.erase(it);
    const bool swallow = deliver(code, change);
    releaseFrozenKeyboard(pressTime, swallow);
    if (swallow) {
      activeGrab_ = true;
      activeGrabKeycode_ = static_cast<std::uint8_t>(keycode);
    }
    return;
  }
  deliver(code, change);  // the modifiers held did not match a grab
}

bool X11KeyMonitor::deliver(int code, KeyStateTracker::Change change) {
  auto event = keys_.apply(0, code, change);
  return event ? callback_(*event) : false;
}

void X11KeyMonitor::releaseFrozenKeyboard(std::uint32_t time, bool swallow) {
  // Replay hands the press to the focused window as if the grab did not exist; async keeps it (and the
  // keyboard until the key is released). Both are ignored by the server when nothing is frozen.
  xcb_allow_events(connection_, swallow ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD, time);
  xcb_flush(connection_);
}

void X11KeyMonitor::applyGrabsLocked() {
  const std::set<X11Grab> wanted = grabsFor(chords_);
  for (auto it = grabbed_.begin(); it != grabbed_.end();) {
    if (wanted.contains(*it)) {
      ++it;
      continue;
    }
    xcb_ungrab_key(connection_, it->keycode, root_, it->modifiers);
    it = grabbed_.erase(it);
  }
  // The refused grabs not logged yet, by key code: one line for a key and its lock variants.
  std::map<std::uint8_t, std::pair<std::string, int>> refused;
  for (const X11Grab& grab : wanted) {
    if (grabbed_.contains(grab)) continue;
    auto cookie = xcb_grab_key_checked(connection_, 0, root_, grab.modifiers, grab.keycode, XCB_GRAB_MODE_ASYNC,
                                       XCB_GRAB_MODE_SYNC);
    if (auto error = owned(xcb_request_check(connection_, cookie))) {
      if (refusalsLogged_.insert(grab).second) {
        auto& [masks, code] = refused[grab.keycode];
        masks += (masks.empty() ? "" : ", ") + std::to_string(grab.modifiers);
        code = error->error_code;
      }
      continue;
    }
    grabbed_.insert(grab);
    refusalsLogged_.erase(grab);  // a later refusal is news again
  }
  for (const auto& [keycode, failure] : refused)
    MurlaLog::keyEvent().notice("Cannot grab key code %u with modifier masks %{public}s (X error %d); another "
                                "application holds it, so it cannot be swallowed",
                                unsigned(keycode), failure.first, failure.second);
  grabbedKeycodes_.clear();
  for (const X11Grab& grab : grabbed_) grabbedKeycodes_.insert(grab.keycode);
  xcb_flush(connection_);
}
