#pragma once
// One input device under /dev/input as the evdev key tap uses it: the kernel's (through libevdev), or a
// recording in tests. Used from one thread at a time.
#include <linux/input.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Murla/Platform/KeyPost/UinputKeyPoster.h"

class EvdevDevice {
 public:
  virtual ~EvdevDevice() = default;

  virtual const std::string& name() const = 0;
  // Has letter keys (a keyboard), or a left button (a mouse or touchpad).
  virtual bool isKeyboard() const = 0;
  virtual bool isPointer() const = 0;
  // Readable (POLLIN) when events wait.
  virtual int fd() const = 0;
  // The events waiting, in order, with SYN_REPORT ending each frame; none when the device is gone.
  // After the kernel dropped events, the events that bring the key state up to date come first.
  virtual std::optional<std::vector<input_event>> read() = 0;
  // Keys (not buttons) down at this moment.
  virtual std::vector<int> keysDown() = 0;
  // Exclusive access: while grabbed, nobody else reads the device.
  virtual bool grab(bool exclusive) = 0;
  // A virtual device with this one's keys, for re-emitting what is not swallowed; nullptr without
  // uinput. Its name starts with "Murla", so the tap never reads it back.
  virtual std::unique_ptr<UinputSink> makeTwin() = 0;
  // Readable when the desktop set something on the twin (its keyboard lights); -1 without a twin.
  virtual int twinFeedbackFd() const { return -1; }
  // Passes what was set on the twin on to the device, so Caps Lock and Num Lock light up on the keyboard.
  virtual void forwardTwinFeedback() {}
};

// Every keyboard and pointer under /dev/input that can be opened, except our own virtual devices.
std::vector<std::unique_ptr<EvdevDevice>> openEvdevDevices();
