/*
 * Runs the evdev tap on one thread. start() opens the devices, records the keys already down,
 * makes the twins and starts run(), which polls the devices and collects their events into frames.
 * handleFrame() takes each finished frame through the key state tracker and the callback, then
 * writes what was not swallowed to the twin. While that thread runs, it alone touches the devices
 * and the tracker, so stop() joins it before it releases and clears them.
 */
#include "Murla/Platform/Keys/EvdevKeyMonitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "MurlaCore/Logging/MurlaLog.h"

namespace {
const Logger& log() { return MurlaLog::keyEvent(); }

// Mouse, joystick and pen buttons share EV_KEY with the keys; these are the mouse's.
bool isMouseButton(int code) { return code >= BTN_MOUSE && code < BTN_JOYSTICK; }
// The upper bound matters: codes from KEY_OK (0x160) on count as keys here, while BTN_LEFT (0x110)
// is a button.
bool isButton(int code) { return code >= BTN_MISC && code < KEY_OK; }

}  // namespace

EvdevKeyMonitor::EvdevKeyMonitor(EvdevEnvironment environment, std::shared_ptr<HeldKeys> heldKeys)
    : environment_(std::move(environment)), heldKeys_(std::move(heldKeys)) {}

// A std::thread destroyed while still joinable ends the process, so the tap must be stopped first.
EvdevKeyMonitor::~EvdevKeyMonitor() { stop(); }

std::unique_ptr<EvdevKeyMonitor> EvdevKeyMonitor::live(std::shared_ptr<HeldKeys> heldKeys) {
  return std::make_unique<EvdevKeyMonitor>(EvdevEnvironment{
                                               .openDevices = openEvdevDevices,
                                               .canWriteUinput = [] { return access("/dev/uinput", W_OK) == 0; },
                                           },
                                           std::move(heldKeys));
}

bool EvdevKeyMonitor::canObserveKeys() {
  // A running tap answers from its atomic count and leaves the devices to the event thread;
  // otherwise the devices opened below are closed again on return.
  if (running_) return keyboardCount_ > 0;
  auto devices = environment_.openDevices();
  return std::any_of(devices.begin(), devices.end(), [](const auto& device) { return device->isKeyboard(); });
}

bool EvdevKeyMonitor::canPostKeys() { return environment_.canWriteUinput(); }

bool EvdevKeyMonitor::start(Callback callback) {
  // The new callback is dropped here and the old one stays. The thread also lives on after the
  // last keyboard went away, so a restart needs stop() first.
  if (thread_.joinable()) return true;
  auto opened = environment_.openDevices();
  const bool uinput = environment_.canWriteUinput();
  devices_.clear();
  int source = 0;
  for (auto& device : opened) {
    Device entry;
    // Numbered from 1 and kept by the device for the whole run, while its index in devices_ shifts
    // when another one is erased.
    entry.source = ++source;
    entry.device = std::move(device);
    if (entry.device->isKeyboard()) {
      // The tracker ignores releases of keys it does not know, so without this the release of a
      // key held since before the start would go unreported.
      keys_.resetSource(entry.source, entry.device->keysDown());
      if (uinput) {
        entry.twin = entry.device->makeTwin();
        if (!entry.twin) log().error("Cannot make a virtual twin of %{public}s; its keys are observed only",
                                     entry.device->name());
      }
    }
    devices_.push_back(std::move(entry));
  }
  keyboardCount_ = static_cast<int>(std::count_if(devices_.begin(), devices_.end(),
                                                  [](const Device& d) { return d.device->isKeyboard(); }));
  if (keyboardCount_ == 0) {
    log().error("No keyboard under /dev/input can be read (membership of the group \"input\" is needed)");
    devices_.clear();
    return false;
  }
  if (!uinput) log().notice("/dev/uinput is not writable: keys are observed, none can be swallowed");
  publishHeldKeys();
  for (auto& device : devices_) maybeGrab(device);

  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    stop();
    return false;
  }
  // Set before the thread exists, because run() uses the callback without a lock.
  callback_ = std::move(callback);
  stopping_ = false;
  running_ = true;
  thread_ = std::thread([this] { run(); });
  return true;
}

// Also cleans up after a start() that got no eventfd, when there is no thread to join.
void EvdevKeyMonitor::stop() {
  if (thread_.joinable()) {
    // The flag comes before the wake-up: poll waits without a timeout, and the woken loop looks at
    // the flag next.
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
    thread_.join();
  }
  for (auto& device : devices_) {
    // The twin's keys come up while the keyboard is still grabbed, before the desktop hears the
    // keyboard itself again.
    releaseTwin(device);
    if (device.grabbed) device.device->grab(false);
    keys_.forgetSource(device.source);
  }
  devices_.clear();
  publishHeldKeys();
  if (wakeFd_ >= 0) close(wakeFd_);
  wakeFd_ = -1;
  running_ = false;
  keyboardCount_ = 0;
  callback_ = nullptr;
}

void EvdevKeyMonitor::run() {
  bool reportedGone = false;
  std::vector<pollfd> fds;
  while (!stopping_) {
    // The wake descriptor, then each device and its twin's feedback (-1, ignored by poll, without one).
    fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
    for (const auto& device : devices_) {
      // Device i sits at 2i+1 and its twin's feedback at 2i+2: 1 and 2 for the first device, 3 and
      // 4 for the second. The list is built anew each round since devices may have been erased.
      fds.push_back(pollfd{device.device->fd(), POLLIN, 0});
      fds.push_back(pollfd{device.twin ? device.device->twinFeedbackFd() : -1, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto drained = ::read(wakeFd_, &count, sizeof count);
    }
    // Lost devices are erased after the loop; erasing inside it would shift devices_ against fds.
    std::vector<int> gone;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      Device& device = devices_[i];
      if (fds[2 * i + 2].revents & POLLIN) device.device->forwardTwinFeedback();
      // Any flag leads to read(), not just POLLIN, so that an error or hang-up shows there as a
      // lost device.
      if (!fds[2 * i + 1].revents) continue;
      auto events = device.device->read();
      if (!events) {
        gone.push_back(device.source);
        continue;
      }
      for (const input_event& event : *events) {
        if (event.type == EV_SYN && event.code == SYN_REPORT) {
          handleFrame(device);
          device.frame.clear();
        } else {
          // A frame may be spread over two reads; its first part waits here for the SYN_REPORT.
          device.frame.push_back(event);
        }
      }
      // These events may have released the last key that kept the grab waiting.
      maybeGrab(device);
    }
    for (int source : gone) {
      auto it = std::find_if(devices_.begin(), devices_.end(), [source](const Device& d) { return d.source == source; });
      log().notice("Input device %{public}s went away", it->device->name());
      releaseTwin(*it);
      keys_.forgetSource(source);
      devices_.erase(it);
      publishHeldKeys();
    }
    keyboardCount_ = static_cast<int>(std::count_if(devices_.begin(), devices_.end(),
                                                    [](const Device& d) { return d.device->isKeyboard(); }));
    if (keyboardCount_ == 0 && !reportedGone) {
      reportedGone = true;
      callback_(TapEvent{TapEvent::Type::tapDisabled, {}, "devicesGone"});
    }
  }
}

void EvdevKeyMonitor::handleFrame(Device& device) {
  // Without the grab the desktop gets these events from the device itself, and writing them to the
  // twin would deliver them twice.
  const bool reemit = device.grabbed && device.twin;
  std::vector<input_event> out;
  std::optional<input_event> scan;  // the scan code that comes with a key; goes out only with it
  for (const input_event& event : device.frame) {
    if (event.type == EV_MSC && event.code == MSC_SCAN) {
      scan = event;
      continue;
    }
    if (event.type != EV_KEY) {
      out.push_back(event);
      continue;
    }
    const int code = event.code;
    bool emit = true;
    if (isButton(code)) {
      if (event.value == 1 && isMouseButton(code)) callback_(TapEvent{TapEvent::Type::mouseDown, {}, {}});
    } else {
      const auto change = event.value == 0   ? KeyStateTracker::Change::release
                          : event.value == 2 ? KeyStateTracker::Change::repeat
                                             : KeyStateTracker::Change::press;
      // Empty when there is nothing to report, such as a held Shift repeating; the handlers are
      // then not asked and the key counts as not swallowed.
      auto tapEvent = keys_.apply(device.source, code, change);
      // Current before any handler hears of the change: a paste it asks for waits for these keys.
      if (change != KeyStateTracker::Change::repeat) publishHeldKeys();
      const bool swallow = tapEvent ? callback_(*tapEvent) : false;
      if (change == KeyStateTracker::Change::press) {
        emit = !swallow;
        if (emit) device.downOnTwin.insert(code);
      } else if (change == KeyStateTracker::Change::repeat) {
        emit = !swallow && device.downOnTwin.contains(code);
      } else {
        // What went out comes back up, whatever the handlers say now.
        emit = device.downOnTwin.erase(code) > 0;
      }
    }
    if (emit && scan) out.push_back(*scan);
    if (emit) out.push_back(event);
    // Dropped with a swallowed key too, or its scan code would go out with the next one.
    scan.reset();
  }
  if (!reemit) {
    // These presses never reached the twin, so their releases must not go out there after a later
    // grab.
    device.downOnTwin.clear();
    return;
  }
  if (out.empty()) return;
  // run() keeps the SYN_REPORT out of the frame, so the twin's frame needs its own.
  out.push_back(makeInputEvent(EV_SYN, SYN_REPORT, 0));
  if (!device.twin->write(out)) log().error("Re-emitting keys of %{public}s failed", device.device->name());
}

bool EvdevKeyMonitor::maybeGrab(Device& device) {
  if (!device.twin || device.grabbed) return device.grabbed;
  if (!device.device->keysDown().empty()) return false;  // again after the next events
  if (!device.device->grab(true)) {
    log().error("Cannot grab %{public}s; its keys are observed only", device.device->name());
    // Without a twin the grab is not tried again.
    device.twin.reset();
    return false;
  }
  device.grabbed = true;
  log().notice("Grabbed %{public}s; keys that are not swallowed go out through its twin", device.device->name());
  return true;
}

void EvdevKeyMonitor::publishHeldKeys() {
  if (heldKeys_) heldKeys_->set(keys_.heldCodes());
}

void EvdevKeyMonitor::releaseTwin(Device& device) {
  if (!device.twin || device.downOnTwin.empty()) return;
  std::vector<input_event> out;
  for (int code : device.downOnTwin) out.push_back(makeInputEvent(EV_KEY, code, 0));
  out.push_back(makeInputEvent(EV_SYN, SYN_REPORT, 0));
  device.twin->write(out);
  device.downOnTwin.clear();
}
