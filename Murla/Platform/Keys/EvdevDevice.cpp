/*
 * Opens the keyboards and pointers under /dev/input through libevdev, reads their events without
 * waiting, and can create a uinput twin of a device to write events to. openEvdevDevices() yields
 * the devices, each owning its file descriptor and libevdev object. makeTwin() hands the twin to
 * the caller as a sink but keeps a plain pointer to it for the feedback methods, so the sink must
 * outlive calls to those.
 */
#include "Murla/Platform/Keys/EvdevDevice.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "MurlaCore/Logging/MurlaLog.h"

namespace {
// Scans skip names that begin with this, so twin names have to start with it.
constexpr std::string_view ownPrefix = "Murla";

class LibevdevTwin final : public UinputSink {
 public:
  explicit LibevdevTwin(libevdev_uinput* device) : device_(device) {}
  ~LibevdevTwin() override { libevdev_uinput_destroy(device_); }
  // Stops at the first event refused; those before it have already been sent.
  bool write(std::span<const input_event> events) override {
    for (const input_event& event : events)
      if (libevdev_uinput_write_event(device_, event.type, event.code, event.value) != 0) return false;
    return true;
  }

 private:
  libevdev_uinput* device_;
};

class LibevdevDevice final : public EvdevDevice {
 public:
  // The name is copied because makeTwin renames the libevdev object for a moment and needs the
  // real name to put back.
  LibevdevDevice(int fd, libevdev* device) : fd_(fd), device_(device), name_(libevdev_get_name(device)) {}
  ~LibevdevDevice() override {
    // libevdev_free leaves the descriptor open, so it is closed separately, after its last user is
    // gone.
    libevdev_free(device_);
    close(fd_);
  }

  const std::string& name() const override { return name_; }
  // Asking for both A and Space leaves out devices with just a few keys, such as a power button.
  bool isKeyboard() const override {
    return libevdev_has_event_code(device_, EV_KEY, KEY_A) && libevdev_has_event_code(device_, EV_KEY, KEY_SPACE);
  }
  bool isPointer() const override { return libevdev_has_event_code(device_, EV_KEY, BTN_LEFT); }
  int fd() const override { return fd_; }

  std::optional<std::vector<input_event>> read() override {
    std::vector<input_event> events;
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
      input_event event{};
      const int rc = libevdev_next_event(device_, flags, &event);
      if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
        events.push_back(event);
      } else if (rc == LIBEVDEV_READ_STATUS_SYNC) {
        // The kernel dropped events: libevdev now hands out the changes that bring us up to date.
        flags = LIBEVDEV_READ_FLAG_SYNC;
        // On entering sync mode this is the SYN_DROPPED event itself; after that, each is one
        // change to catch up on.
        events.push_back(event);
      } else if (rc == -EAGAIN && flags == LIBEVDEV_READ_FLAG_SYNC) {
        // Caught up, but newer events may be waiting: go on in normal mode instead of returning.
        flags = LIBEVDEV_READ_FLAG_NORMAL;
      } else if (rc == -EAGAIN) {
        // The queue is empty. An empty list means nothing new, unlike nullopt, which means the
        // device failed.
        return events;
      } else {
        return std::nullopt;  // ENODEV and other failures: the device is gone for us
      }
    }
  }

  std::vector<int> keysDown() override {
    std::vector<int> down;
    // The two ranges, 1 to 255 and from KEY_OK up, leave out the block from BTN_MISC that holds
    // the mouse buttons. The values are libevdev's own record, which moves on as read() takes
    // events in.
    for (int code = 1; code < BTN_MISC; ++code)
      if (libevdev_get_event_value(device_, EV_KEY, code) == 1) down.push_back(code);
    for (int code = KEY_OK; code <= KEY_MAX; ++code)
      if (libevdev_get_event_value(device_, EV_KEY, code) == 1) down.push_back(code);
    return down;
  }

  bool grab(bool exclusive) override {
    return libevdev_grab(device_, exclusive ? LIBEVDEV_GRAB : LIBEVDEV_UNGRAB) == 0;
  }

  std::unique_ptr<UinputSink> makeTwin() override {
    // The twin takes the device's description; give it our name so that no scan reads it back.
    const std::string twinName = std::string(ownPrefix) + " twin of " + name_;
    libevdev_set_name(device_, twinName.c_str());
    libevdev_uinput* twin = nullptr;
    const int rc = libevdev_uinput_create_from_device(device_, LIBEVDEV_UINPUT_OPEN_MANAGED, &twin);
    // Put back before rc is looked at, so the name is right after a failure too.
    libevdev_set_name(device_, name_.c_str());
    if (rc != 0) {
      MurlaLog::keyEvent().error("Cannot create the uinput twin of %{public}s: %{public}s", name_, std::strerror(-rc));
      return nullptr;
    }
    twin_ = twin;
    return std::make_unique<LibevdevTwin>(twin);
  }

  int twinFeedbackFd() const override { return twin_ ? libevdev_uinput_get_fd(twin_) : -1; }

  void forwardTwinFeedback() override {
    if (!twin_) return;
    input_event events[16];
    const ssize_t got = ::read(libevdev_uinput_get_fd(twin_), events, sizeof events);
    // The signed division covers a failed read: -1 divided by the event size is 0, so the loop
    // does not run. At most 16 events are taken per call.
    for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof(input_event)); ++i)
      if (events[i].type == EV_LED)
        libevdev_kernel_set_led_value(device_, events[i].code, events[i].value ? LIBEVDEV_LED_ON : LIBEVDEV_LED_OFF);
  }

 private:
  int fd_;
  libevdev* device_;
  std::string name_;
  libevdev_uinput* twin_ = nullptr;  // owned by the LibevdevTwin made last, which the tap keeps beside us
};
}  // namespace

std::vector<std::unique_ptr<EvdevDevice>> openEvdevDevices() {
  std::vector<std::string> paths;
  std::error_code error;
  // With the error code, a missing or unreadable directory gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/input", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("event")) paths.push_back(entry.path().string());
  }
  // Directory order is unspecified; sorting makes it repeatable. It goes by text, so event10 comes
  // before event2.
  std::sort(paths.begin(), paths.end());
  std::vector<std::unique_ptr<EvdevDevice>> devices;
  for (const auto& path : paths) {
    // O_NONBLOCK is what ends the loop in read(): an empty queue gives -EAGAIN instead of waiting.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;  // not in the group "input": skipped, the permission check reports it
    libevdev* device = nullptr;
    if (libevdev_new_from_fd(fd, &device) != 0) {
      close(fd);
      continue;
    }
    // Takes over both fd and device, so the paths below that drop it also free and close them.
    auto opened = std::make_unique<LibevdevDevice>(fd, device);
    if (opened->name().starts_with(ownPrefix)) continue;
    if (opened->isKeyboard() || opened->isPointer()) devices.push_back(std::move(opened));
  }
  return devices;
}
