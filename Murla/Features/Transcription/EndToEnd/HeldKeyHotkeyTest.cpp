// A hotkey with a key (Ctrl+Shift+K) held on the test display with the X server's autorepeat on: the
// real X11 key tap feeds the dictation's hotkey handler, and the recording it asks for lasts as long as
// the key is held. The repeats come from the server's own timer, so the hold takes real time; the
// handler's clock is the test's.
#include <gtest/gtest.h>

#include <QTest>

#include <linux/input-event-codes.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClientLive.h"
#include "Murla/Features/Transcription/HotKeyEventHandler.h"
#include "Murla/Platform/KeyPost/X11KeyPoster.h"
#include "Murla/Platform/Keys/X11KeyMonitor.h"
#include "TestSupport/QtTestStack.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestClock.h"

// Xlib's macros stay below everything else.
#include <X11/Xlib.h>

using namespace std::chrono_literals;
using F = TranscriptionFeature;

namespace {

// Autorepeat switched on for the test (as `xset r on`; the server's delay and rate stay as they are),
// and put back as it was.
class AutorepeatOn {
 public:
  AutorepeatOn() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    XKeyboardState state;
    XGetKeyboardControl(display_, &state);
    wasOn_ = state.global_auto_repeat == AutoRepeatModeOn;
    set(AutoRepeatModeOn);
  }
  ~AutorepeatOn() {
    if (!display_) return;
    if (!wasOn_) set(AutoRepeatModeOff);
    XCloseDisplay(display_);
  }
  AutorepeatOn(const AutorepeatOn&) = delete;
  AutorepeatOn& operator=(const AutorepeatOn&) = delete;
  bool ok() const { return display_ != nullptr; }

 private:
  void set(int mode) {
    XKeyboardControl control{};
    control.auto_repeat_mode = mode;
    XChangeKeyboardControl(display_, KBAutoRepeatMode, &control);
    XSync(display_, False);
  }
  Display* display_;
  bool wasOn_ = true;
};

std::string name(const F::Action& action) {
  if (std::holds_alternative<F::hotKeyPressed>(action)) return "hotKeyPressed";
  if (std::holds_alternative<F::hotKeyReleased>(action)) return "hotKeyReleased";
  if (std::holds_alternative<F::startRecording>(action)) return "startRecording";
  if (std::holds_alternative<F::cancel>(action)) return "cancel";
  if (std::holds_alternative<F::discard>(action)) return "discard";
  return "other";
}

TEST(HeldKeyHotkeyTest, AutorepeatOfAHeldKeyHotkeyIsNoReleaseAndTheRealReleaseStopsAtOnce) {
  MURLA_REQUIRE_X11();
  TemporaryHome home;
  SharedRegistry::Scope registry;
  const HotKey hotkey{KeyboardKey::k, {Modifier::control, Modifier::shift}};
  Shared<MurlaSettings>(settingsFileKey()).withLock([&](MurlaSettings& s) { s.hotkey = hotkey; });
  AutorepeatOn autorepeat;
  ASSERT_TRUE(autorepeat.ok());
  X11KeyPoster keys;
  ASSERT_TRUE(keys.isAvailable());

  std::mutex mutex;
  std::vector<std::string> sent;
  std::atomic<int> kPresses = 0;  // the press and every repeat the handler saw
  auto actions = [&] {
    std::lock_guard lock(mutex);
    return sent;
  };
  TestClock clock;
  auto handler = std::make_shared<HotKeyEventHandler>(
      [&](F::Action action) {
        std::lock_guard lock(mutex);
        sent.push_back(name(action));
      },
      clock.record());
  auto monitor = std::make_shared<KeyEventMonitorClientLive>(std::make_unique<X11KeyMonitor>(), Clock::live());
  auto token = monitor->handleInputEvent([&, handler](const InputEvent& event) {
    if (auto key = event.keyEvent(); key && key->key == KeyboardKey::k) ++kPresses;
    return (*handler)(event);
  });
  // As the dictation sets them: the chord is held back from the focused window, so its keys come to the
  // tap through the grab.
  token.setSwallowableKeys(HotKeyEventHandler::swallowableKeys(hotkey, false, false));
  ASSERT_TRUE(monitor->isMonitoring());

  const KeyStroke press[] = {{KEY_LEFTCTRL, true}, {KEY_LEFTSHIFT, true}, {KEY_K, true}};
  keys.post(press);
  ASSERT_TRUE(QTest::qWaitFor([&] { return actions() == std::vector<std::string>{"hotKeyPressed"}; }, 5000))
      << ::testing::PrintToString(actions());

  // Held for two seconds, well past the server's repeat delay.
  clock.advance(2s);
  QTest::qWait(2000);
  EXPECT_EQ(actions(), std::vector<std::string>{"hotKeyPressed"}) << "the recording ended while the key was held";
  EXPECT_GT(kPresses.load(), 5) << "the server repeated nothing: autorepeat is off";

  const KeyStroke releaseK[] = {{KEY_K, false}};
  keys.post(releaseK);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return actions() == std::vector<std::string>{"hotKeyPressed", "hotKeyReleased"}; }, 5000))
      << ::testing::PrintToString(actions());
  const KeyStroke releaseModifiers[] = {{KEY_LEFTSHIFT, false}, {KEY_LEFTCTRL, false}};
  keys.post(releaseModifiers);
  QTest::qWait(100);
  token.cancelHandler();
  EXPECT_EQ(actions(), (std::vector<std::string>{"hotKeyPressed", "hotKeyReleased"}));
}

}  // namespace
