#pragma once
// The key tap on Wayland and consoles: keyboards and pointers read from /dev/input (readable for the
// group "input"). Where /dev/uinput is writable, each keyboard is grabbed and every event that is not
// swallowed is written again through a virtual twin of it; without uinput the tap only observes.
//
// Guards: a keyboard is grabbed only once no key is down on it (a key held across the grab would stay
// down for everyone else); a key whose press went out always gets its release out, whatever a handler
// answers; on stop, keys still down on a twin are released before it goes away. Clicks are never held.
// Keyboard lights set on a twin (Caps Lock, Num Lock) are passed on to its keyboard. Keyboards plugged in
// while the tap runs are read from its next start. The keys held are published after every change, for
// the key poster (HeldKeys), and emptied when the tap stops.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Murla/Platform/KeyPost/HeldKeys.h"
#include "Murla/Platform/Keys/EvdevDevice.h"
#include "Murla/Platform/Keys/KeyMonitor.h"
#include "Murla/Platform/Keys/KeyStateTracker.h"

// The kernel side of the tap, replaceable in tests.
struct EvdevEnvironment {
  std::function<std::vector<std::unique_ptr<EvdevDevice>>()> openDevices;
  std::function<bool()> canWriteUinput;
};

class EvdevKeyMonitor final : public KeyMonitor {
 public:
  explicit EvdevKeyMonitor(EvdevEnvironment environment, std::shared_ptr<HeldKeys> heldKeys = nullptr);
  ~EvdevKeyMonitor() override;
  EvdevKeyMonitor(const EvdevKeyMonitor&) = delete;
  EvdevKeyMonitor& operator=(const EvdevKeyMonitor&) = delete;

  // Over /dev/input and /dev/uinput.
  static std::unique_ptr<EvdevKeyMonitor> live(std::shared_ptr<HeldKeys> heldKeys = nullptr);

  std::string_view backendName() const override { return "evdev"; }
  bool canObserveKeys() override;
  bool canPostKeys() override;
  bool start(Callback callback) override;
  void stop() override;
  // Evdev can hold back any key while it grabs; nothing to prepare.
  void setSwallowableKeys(std::vector<HotKey>) override {}

 private:
  struct Device {
    int source = 0;
    std::unique_ptr<EvdevDevice> device;
    std::unique_ptr<UinputSink> twin;
    bool grabbed = false;
    std::set<int> downOnTwin;
    std::vector<input_event> frame;
  };

  void run();
  void readDevice(Device& device);
  void handleFrame(Device& device);
  bool maybeGrab(Device& device);
  void releaseTwin(Device& device);
  void publishHeldKeys();

  EvdevEnvironment environment_;
  Callback callback_;
  std::vector<Device> devices_;  // event thread while running
  KeyStateTracker keys_;
  std::shared_ptr<HeldKeys> heldKeys_;
  int wakeFd_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> running_ = false;
  std::atomic<int> keyboardCount_ = 0;
};
