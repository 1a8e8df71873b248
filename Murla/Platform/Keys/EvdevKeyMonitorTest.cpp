// The evdev tap over recorded devices: what handlers see, and what goes out through the twins.
#include "Murla/Platform/Keys/EvdevKeyMonitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "Murla/Platform/KeyboardLayout/XkbKeymap.h"
#include "TestSupport/Eventually.h"

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

input_event key(int code, int value) { return makeInputEvent(EV_KEY, code, value); }
input_event scan(int value) { return makeInputEvent(EV_MSC, MSC_SCAN, value); }
input_event syn() { return makeInputEvent(EV_SYN, SYN_REPORT, 0); }

// The short form the expectations use: pressing KEY_A gives "30:1" and releasing it "30:0". Scan
// codes and SYN events lose their values.
std::string text(const input_event& event) {
  if (event.type == EV_SYN) return "syn";
  if (event.type == EV_MSC) return "scan";
  return std::to_string(event.code) + ":" + std::to_string(event.value);
}

// What the test and the device it gave to the tap share.
struct Recording {
  // The test pushes events while the tap's thread reads them, so the fields below are shared under
  // this lock.
  std::mutex mutex;
  std::deque<input_event> pending;
  // Changes when read() hands events over, not when the test pushes them.
  std::set<int> down;
  bool gone = false;
  bool grabbed = false;
  std::vector<std::string> twin;  // everything written to the twin, in order
  // A pipe standing in for the device's descriptor: the tap polls the first end, the test writes
  // to the second.
  int wake[2] = {-1, -1};

  // Queues the events before it writes the wake byte, so that a tap woken by the byte finds them.
  void push(std::initializer_list<input_event> events) {
    {
      std::lock_guard lock(mutex);
      pending.insert(pending.end(), events.begin(), events.end());
    }
    const char byte = 1;
    [[maybe_unused]] auto written = write(wake[1], &byte, 1);
  }
  // Makes the next read() answer that the device is gone, even if events are still waiting.
  void vanish() {
    {
      std::lock_guard lock(mutex);
      gone = true;
    }
    const char byte = 1;
    [[maybe_unused]] auto written = write(wake[1], &byte, 1);
  }
  std::vector<std::string> written() {
    std::lock_guard lock(mutex);
    return twin;
  }
  bool isGrabbed() {
    std::lock_guard lock(mutex);
    return grabbed;
  }
};

class RecordingTwin final : public UinputSink {
 public:
  explicit RecordingTwin(std::shared_ptr<Recording> recording) : recording_(std::move(recording)) {}
  bool write(std::span<const input_event> events) override {
    std::lock_guard lock(recording_->mutex);
    for (const auto& event : events) recording_->twin.push_back(text(event));
    return true;
  }

 private:
  std::shared_ptr<Recording> recording_;
};

class RecordedDevice final : public EvdevDevice {
 public:
  RecordedDevice(std::string name, bool keyboard, std::shared_ptr<Recording> recording)
      : name_(std::move(name)), keyboard_(keyboard), recording_(std::move(recording)) {
    // Each opening makes a new pipe in the same Recording, as when canObserveKeys() opens the
    // devices before start() does. It must not block, since read() empties it until nothing is
    // left.
    if (pipe2(recording_->wake, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  }
  ~RecordedDevice() override {
    close(recording_->wake[0]);
    close(recording_->wake[1]);
  }
  const std::string& name() const override { return name_; }
  bool isKeyboard() const override { return keyboard_; }
  bool isPointer() const override { return !keyboard_; }
  int fd() const override { return recording_->wake[0]; }
  std::optional<std::vector<input_event>> read() override {
    char buffer[64];
    // The wake bytes go first and the events after them. A push in between leaves its byte behind
    // and costs one empty read at most; the other way round, its wake-up could be lost with its
    // events still queued.
    while (::read(recording_->wake[0], buffer, sizeof buffer) > 0) {
    }
    std::lock_guard lock(recording_->mutex);
    if (recording_->gone) return std::nullopt;
    std::vector<input_event> events(recording_->pending.begin(), recording_->pending.end());
    recording_->pending.clear();
    for (const auto& event : events) {
      if (event.type != EV_KEY) continue;
      // Kept in step with the events handed over, so that keysDown() right after a read() gives
      // the state the tap decides its grab on. A repeat inserts a code that is already there.
      if (event.value == 0) recording_->down.erase(event.code);
      else recording_->down.insert(event.code);
    }
    return events;
  }
  std::vector<int> keysDown() override {
    std::lock_guard lock(recording_->mutex);
    return {recording_->down.begin(), recording_->down.end()};
  }
  bool grab(bool exclusive) override {
    std::lock_guard lock(recording_->mutex);
    recording_->grabbed = exclusive;
    return true;
  }
  std::unique_ptr<UinputSink> makeTwin() override { return std::make_unique<RecordingTwin>(recording_); }

 private:
  std::string name_;
  bool keyboard_;
  std::shared_ptr<Recording> recording_;
};

class EvdevKeyMonitorTest : public ::testing::Test {
 protected:
  std::unique_ptr<EvdevKeyMonitor> makeMonitor(bool uinput, std::set<int> heldAtStart = {},
                                               std::shared_ptr<HeldKeys> heldKeys = nullptr) {
    // Stands for keys pressed before the tap starts; the tap asks for them through keysDown().
    keyboard_->down = std::move(heldAtStart);
    return std::make_unique<EvdevKeyMonitor>(EvdevEnvironment{
        .openDevices =
            [this] {
              std::vector<std::unique_ptr<EvdevDevice>> devices;
              devices.push_back(std::make_unique<RecordedDevice>("Test keyboard", true, keyboard_));
              devices.push_back(std::make_unique<RecordedDevice>("Test mouse", false, mouse_));
              return devices;
            },
        .canWriteUinput = [uinput] { return uinput; },
    }, std::move(heldKeys));
  }
  // Writes each event as one line of type, key and modifiers, such as "down a shift-left". Only
  // key downs carry a key, so a release reads "up" plus the modifiers still held.
  KeyMonitor::Callback recorder() {
    return [this](const TapEvent& event) {
      std::string line;
      switch (event.type) {
        case TapEvent::Type::keyDown: line = "down"; break;
        case TapEvent::Type::keyUp: line = "up"; break;
        case TapEvent::Type::flagsChanged: line = "flags"; break;
        case TapEvent::Type::mouseDown: line = "click"; break;
        case TapEvent::Type::tapDisabled: line = "disabled " + std::string(event.disabledBy); break;
      }
      if (event.keyEvent.key) line += " " + std::string(KeyboardKeys::name(*event.keyEvent.key));
      for (const Modifier& modifier : event.keyEvent.modifiers.modifiers()) line += " " + modifier.id();
      std::lock_guard lock(mutex_);
      seen_.push_back(line);
      // Still under the lock: once waitForSeen() has counted an event, its swallow answer has been
      // given too, but its write to the twin may be yet to come. swallow_ must not call seen(),
      // which takes the same lock.
      return swallow_ && swallow_(event);
    };
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  bool waitForSeen(std::size_t count) {
    return eventually([&] { return seen().size() >= count; });
  }

  std::shared_ptr<Recording> keyboard_ = std::make_shared<Recording>();
  std::shared_ptr<Recording> mouse_ = std::make_shared<Recording>();
  std::mutex mutex_;
  std::vector<std::string> seen_;
  std::function<bool(const TapEvent&)> swallow_;
};

TEST_F(EvdevKeyMonitorTest, WithoutUinputKeysAndClicksAreObservedOnly) {
  auto monitor = makeMonitor(false);
  EXPECT_TRUE(monitor->canObserveKeys());
  EXPECT_FALSE(monitor->canPostKeys());
  // Every event is answered with a swallow, which has no effect without a twin.
  swallow_ = [](const TapEvent&) { return true; };
  ASSERT_TRUE(monitor->start(recorder()));
  EXPECT_FALSE(keyboard_->isGrabbed());

  keyboard_->push({scan(0x700e1), key(KEY_LEFTSHIFT, 1), syn(), scan(0x70004), key(KEY_A, 1), syn()});
  keyboard_->push({key(KEY_A, 2), syn(), key(KEY_A, 0), syn(), key(KEY_LEFTSHIFT, 0), syn()});
  mouse_->push({key(BTN_LEFT, 1), syn(), makeInputEvent(EV_REL, REL_WHEEL, 1), syn(), key(BTN_LEFT, 0), syn()});
  // Five lines from the keyboard and one click. The wheel, the button's release and the scan codes
  // are not reported.
  ASSERT_TRUE(waitForSeen(6));
  monitor->stop();
  // The mouse may be read before the keyboard; each device keeps its own order.
  auto all = seen();
  std::vector<std::string> keys;
  for (const auto& line : all)
    if (line != "click") keys.push_back(line);
  // The last line has no modifier because the flags are those after the release of Shift.
  EXPECT_THAT(keys, ElementsAre("flags shift-left", "down a shift-left", "down a shift-left", "up shift-left", "flags"));
  EXPECT_EQ(std::count(all.begin(), all.end(), "click"), 1);
  EXPECT_TRUE(keyboard_->written().empty());
}

TEST_F(EvdevKeyMonitorTest, ReemitsEverythingThatIsNotSwallowed) {
  auto monitor = makeMonitor(true);
  std::atomic<bool> takeB = false;
  swallow_ = [&](const TapEvent& event) {
    return event.keyEvent.key == KeyboardKey::space || (takeB && event.type != TapEvent::Type::flagsChanged);
  };
  ASSERT_TRUE(monitor->start(recorder()));
  // Can be checked at once: with no key down, start() grabs before it makes the thread.
  EXPECT_TRUE(keyboard_->isGrabbed());

  keyboard_->push({scan(4), key(KEY_A, 1), syn(), key(KEY_A, 0), syn()});
  // Space is taken: press, repeat and release stay here, scan code included.
  keyboard_->push({scan(44), key(KEY_SPACE, 1), syn(), key(KEY_SPACE, 2), syn(), key(KEY_SPACE, 0), syn()});
  keyboard_->push({key(KEY_B, 1), syn()});
  // Two lines for A, three for Space and one for B's press, whose answer has been given by now, so
  // takeB can no longer change it.
  ASSERT_TRUE(waitForSeen(6));
  // B went out before the handler changed its mind: its repeat is now held, its release still goes out.
  takeB = true;
  keyboard_->push({key(KEY_B, 2), syn(), key(KEY_B, 0), syn(), key(KEY_C, 1), syn()});
  // B's repeat, B's release and C's press. Frames are handled in order, so B's release has been
  // written by the time C is seen.
  ASSERT_TRUE(waitForSeen(9));
  // A is 30 and B is 48. Space, 57, is missing altogether, and B has no "48:2".
  EXPECT_THAT(keyboard_->written(), ElementsAre("scan", "30:1", "syn", "30:0", "syn", "48:1", "syn", "48:0", "syn"));

  // C went out nowhere; D goes out and is still down when the tap stops: its release is sent then.
  takeB = false;
  keyboard_->push({key(KEY_D, 1), syn()});
  ASSERT_TRUE(waitForSeen(10));
  monitor->stop();
  // Read after stop() has joined the thread, so D's own frame is written as well. The last four
  // entries are that frame and the release sent by stop().
  const auto written = keyboard_->written();
  EXPECT_THAT(std::vector<std::string>(written.end() - 4, written.end()), ElementsAre("32:1", "syn", "32:0", "syn"));
  EXPECT_FALSE(keyboard_->isGrabbed());
}

TEST_F(EvdevKeyMonitorTest, GrabWaitsUntilNoKeyIsHeld) {
  auto monitor = makeMonitor(true, {KEY_ENTER});
  ASSERT_TRUE(monitor->start(recorder()));
  EXPECT_FALSE(keyboard_->isGrabbed()) << "Return is down: grabbing now would keep it down for everyone";
  keyboard_->push({key(KEY_ENTER, 0), syn()});
  // The release is handled first and the grab follows it, so waiting for the line "up" would be
  // too early.
  ASSERT_TRUE(eventually([&] { return keyboard_->isGrabbed(); }));
  // Reported although its press was never seen, because start() recorded Return as held.
  EXPECT_THAT(seen(), ElementsAre("up"));
  EXPECT_TRUE(keyboard_->written().empty()) << "a release from before the grab is not re-emitted";
  keyboard_->push({key(KEY_X, 1), syn()});
  // Waits for the twin and not for the handler, which hears of X before the write. The whole frame
  // arrives under one lock, so both entries show up together.
  ASSERT_TRUE(eventually([&] { return !keyboard_->written().empty(); }));
  EXPECT_THAT(keyboard_->written(), ElementsAre("45:1", "syn"));
}

// The uinput poster cannot ask the compositor which keys are down: it learns them from the tap, which
// tells them before its handlers hear of a change (a handler may ask for a paste at once).
TEST_F(EvdevKeyMonitorTest, TheKeysHeldReachTheUinputPoster) {
  const auto held = std::make_shared<HeldKeys>();
  XkbContextPtr context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  auto keymap = compileXkbKeymap(context.get(), "us");
  ASSERT_TRUE(keymap);
  // The poster's own output goes to a separate recording and does not mix with the keyboard's
  // twin.
  auto twin = std::make_shared<Recording>();
  UinputKeyPoster poster(std::make_unique<RecordingTwin>(twin), std::move(keymap), held);
  auto monitor = makeMonitor(true, {KEY_LEFTALT}, held);
  std::vector<int> heldWhenVCameDown;
  swallow_ = [&](const TapEvent& event) {
    // Asks the poster from inside the callback, on the tap's thread, to catch what is published at
    // that very moment.
    if (event.type == TapEvent::Type::keyDown && event.keyEvent.key == KeyboardKey::v) heldWhenVCameDown = poster.heldKeys();
    return false;
  };
  ASSERT_TRUE(monitor->start(recorder()));
  // No event has been read yet: start() itself published this key.
  EXPECT_THAT(poster.heldKeys(), ElementsAre(KEY_LEFTALT)) << "down before the tap started";

  keyboard_->push({key(KEY_LEFTSHIFT, 1), syn(), key(KEY_V, 1), syn(), key(KEY_V, 2), syn()});
  ASSERT_TRUE(waitForSeen(3));
  // In the order they went down, with V already among them while its own handler runs.
  EXPECT_THAT(heldWhenVCameDown, ElementsAre(KEY_LEFTALT, KEY_LEFTSHIFT, KEY_V));
  // V's repeat, the third line, adds no second entry.
  EXPECT_THAT(poster.heldKeys(), ElementsAre(KEY_LEFTALT, KEY_LEFTSHIFT, KEY_V));
  EXPECT_THAT(poster.heldModifierKeys(), ElementsAre(KEY_LEFTALT, KEY_LEFTSHIFT));

  keyboard_->push({key(KEY_V, 0), syn(), key(KEY_LEFTALT, 0), syn()});
  // Adds V's release and the flags change for Alt, which leaves Shift as the only key.
  ASSERT_TRUE(waitForSeen(5));
  EXPECT_THAT(poster.heldKeys(), ElementsAre(KEY_LEFTSHIFT));
  keyboard_->push({key(KEY_LEFTSHIFT, 0), syn()});
  ASSERT_TRUE(waitForSeen(6));
  EXPECT_TRUE(poster.heldKeys().empty());

  keyboard_->push({key(KEY_X, 1), syn()});
  ASSERT_TRUE(eventually([&] { return !poster.heldKeys().empty(); }));
  monitor->stop();
  // X was never released; stop() forgets the device's keys and publishes the empty list.
  EXPECT_TRUE(poster.heldKeys().empty()) << "without a tap nobody knows: nothing is held back";
}

TEST_F(EvdevKeyMonitorTest, KeyboardsGoneDisableTheTap) {
  auto monitor = makeMonitor(false);
  ASSERT_TRUE(monitor->start(recorder()));
  keyboard_->vanish();
  // The mouse is still there, but a tap needs a keyboard, so losing the only one disables it.
  ASSERT_TRUE(waitForSeen(1));
  EXPECT_THAT(seen(), ElementsAre("disabled devicesGone"));
  // The tap has not been stopped yet, so this answer comes from its count, now 0, and opens no
  // devices.
  EXPECT_FALSE(monitor->canObserveKeys());
}

}  // namespace
