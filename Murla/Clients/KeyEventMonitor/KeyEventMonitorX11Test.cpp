// The monitor over the real X11 tap on the test display, with keys posted through XTest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <linux/input-event-codes.h>

#include <atomic>
#include <mutex>

#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClientLive.h"
#include "Murla/Platform/KeyPost/X11KeyPoster.h"
#include "Murla/Platform/Keys/X11KeyMonitor.h"
#include "TestSupport/CapturedLog.h"
#include "TestSupport/QtTestStack.h"

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;

namespace {

std::string describe(const KeyEvent& event) {
  std::string text = event.key ? std::string(KeyboardKeys::name(*event.key)) : "-";
  for (const Modifier& modifier : event.modifiers.modifiers()) text += " " + modifier.id();
  return text;
}

// Removes its handler when it goes out of scope, before the locals the handler uses: events can still
// arrive after a test's last check (the release of a tapped key, say) and must not reach them.
class ScopedHandler {
 public:
  explicit ScopedHandler(KeyEventMonitorToken token) : token_(std::move(token)) {}
  ScopedHandler(const ScopedHandler&) = delete;
  ScopedHandler& operator=(const ScopedHandler&) = delete;
  ~ScopedHandler() { token_.cancelHandler(); }
  KeyEventMonitorToken* operator->() { return &token_; }

 private:
  KeyEventMonitorToken token_;
};

class KeyEventMonitorX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    MURLA_REQUIRE_X11();
    poster_ = std::make_unique<X11KeyPoster>();
    ASSERT_TRUE(poster_->isAvailable());
    monitor_ = std::make_shared<KeyEventMonitorClientLive>(std::make_unique<X11KeyMonitor>(), Clock::live());
  }

  void press(std::initializer_list<std::pair<int, bool>> strokes) {
    std::vector<KeyStroke> list;
    for (auto [code, down] : strokes) list.push_back(KeyStroke{code, down});
    poster_->post(list);
  }
  void tap(int code) { press({{code, true}, {code, false}}); }

  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  bool waitForEvents(std::size_t count) {
    return QTest::qWaitFor([&] { return seen().size() >= count; }, 10000);
  }
  KeyEventMonitorClient::KeyHandler recorder(std::function<bool(const KeyEvent&)> answer = nullptr) {
    return [this, answer](const KeyEvent& event) {
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(describe(event));
      }
      return answer ? answer(event) : false;
    };
  }

  // Through XTest, from a connection of its own.
  void clickButton(unsigned button);
  // Another client's passive grab on the root window, held while the result lives.
  std::shared_ptr<void> grabElsewhere(int keycode, unsigned modifiers);

  SharedRegistry::Scope registry_;
  CapturedLog log_;  // outlives the monitor's threads
  std::unique_ptr<X11KeyPoster> poster_;
  std::shared_ptr<KeyEventMonitorClientLive> monitor_;
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST_F(KeyEventMonitorX11Test, HandlersSeePostedKeysWithModifierSides) {
  ScopedHandler token(monitor_->handleKeyEvent(recorder()));
  ASSERT_TRUE(monitor_->isMonitoring());
  press({{KEY_RIGHTSHIFT, true}, {KEY_A, true}, {KEY_A, false}, {KEY_RIGHTSHIFT, false}});
  press({{KEY_LEFTCTRL, true}, {KEY_RIGHTALT, true}, {KEY_SPACE, true}, {KEY_SPACE, false}});
  press({{KEY_RIGHTALT, false}, {KEY_LEFTCTRL, false}});
  const std::vector<std::string> expected{
      "- shift-right", "a shift-right", "- shift-right", "-",
      "- control-left", "- option-right control-left", "space option-right control-left",
      "- option-right control-left", "- control-left", "-",
  };
  ASSERT_TRUE(waitForEvents(expected.size()));
  EXPECT_THAT(seen(), ElementsAreArray(expected));
}

TEST_F(KeyEventMonitorX11Test, DuplicateModifierReleaseIsNotANewChange) {
  ScopedHandler token(monitor_->handleKeyEvent(recorder()));
  ASSERT_TRUE(monitor_->isMonitoring());
  press({{KEY_LEFTSHIFT, true}, {KEY_LEFTSHIFT, false}, {KEY_LEFTSHIFT, false}});
  tap(KEY_B);
  const std::vector<std::string> expected{"- shift-left", "-", "b", "-"};
  ASSERT_TRUE(waitForEvents(expected.size()));
  EXPECT_THAT(seen(), ElementsAreArray(expected));
}

// The handler takes Shift-K only with the left Shift: the grab holds every Shift-K back and the handler's
// answer decides, at the time of the press, whether the field gets it.
TEST_F(KeyEventMonitorX11Test, SwallowedCombinationNeverReachesTheFocusedField) {
  QLineEdit field;
  field.show();
  field.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
  field.setFocus();

  const Modifiers leftShift{Modifier{Modifier::Kind::shift, Modifier::Side::left}};
  ScopedHandler token(monitor_->handleKeyEvent(
      recorder([&](const KeyEvent& event) { return event.key == KeyboardKey::k && event.modifiers == leftShift; })));
  token->setSwallowableKeys({HotKey{KeyboardKey::k, {Modifier::shift}}});
  ASSERT_TRUE(monitor_->isMonitoring());

  tap(KEY_A);
  press({{KEY_LEFTSHIFT, true}, {KEY_K, true}, {KEY_K, false}, {KEY_LEFTSHIFT, false}});
  tap(KEY_B);
  press({{KEY_RIGHTSHIFT, true}, {KEY_K, true}, {KEY_K, false}, {KEY_RIGHTSHIFT, false}});
  EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == "abK"; }, 10000))
      << "got \"" << field.text().toStdString() << "\"";
  const std::vector<std::string> expected{
      "a", "-", "- shift-left", "k shift-left", "- shift-left", "-",
      "b", "-", "- shift-right", "k shift-right", "- shift-right", "-",
  };
  EXPECT_TRUE(waitForEvents(expected.size()));
  EXPECT_THAT(seen(), ElementsAreArray(expected)) << "the handlers see the swallowed key and its release";

  // Without handlers the tap and its grabs are gone: Shift-K types again, and nobody is called.
  token->cancelHandler();
  EXPECT_FALSE(monitor_->isMonitoring());
  const auto before = seen().size();
  press({{KEY_LEFTSHIFT, true}, {KEY_K, true}, {KEY_K, false}, {KEY_LEFTSHIFT, false}});
  EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == "abKK"; }, 10000))
      << "got \"" << field.text().toStdString() << "\"";
  EXPECT_EQ(seen().size(), before);
}

// A tap that lags behind finds, after the raw press of a key, the core press of a later grabbed press of
// that key already queued (a paste's Ctrl+V, then the paste-last chord at once). That later press is the
// chord's own, swallowed as its handler answers; the earlier plain press is no grab's and types.
TEST_F(KeyEventMonitorX11Test, APressOfAGrabbedKeyIsNotTakenForAnEarlierPressOfItThatLagsBehind) {
  QLineEdit field;
  field.show();
  field.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
  field.setFocus();

  std::mutex gate;
  std::unique_lock held(gate);  // the handler waits at the A until the later keys are on the server
  ScopedHandler token(monitor_->handleKeyEvent(recorder([&](const KeyEvent& event) {
    if (event.key == KeyboardKey::a) std::lock_guard wait(gate);
    return event.key == KeyboardKey::k && event.modifiers.matches(Modifiers{Modifier::shift});
  })));
  token->setSwallowableKeys({HotKey{KeyboardKey::k, {Modifier::shift}}});
  ASSERT_TRUE(monitor_->isMonitoring());

  tap(KEY_A);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !seen().empty(); }, 10000));
  tap(KEY_K);
  press({{KEY_LEFTSHIFT, true}, {KEY_K, true}, {KEY_K, false}, {KEY_LEFTSHIFT, false}});
  (void)poster_->heldKeys();  // a round trip: the server has taken the keys, and queued the grab's press
  held.unlock();

  const std::vector<std::string> expected{"a", "-", "k", "-", "- shift-left", "k shift-left", "- shift-left", "-"};
  ASSERT_TRUE(waitForEvents(expected.size()));
  EXPECT_THAT(seen(), ElementsAreArray(expected));
  tap(KEY_B);
  EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == "akb"; }, 10000))
      << "got \"" << field.text().toStdString() << "\"";
}

// A modifier-only chord (left Control): its key is grabbed alone, the right Control is not, and each
// press is swallowed or replayed as the handler answers at that moment.
TEST_F(KeyEventMonitorX11Test, ModifierOnlyChordIsSwallowedOrReplayedPerPress) {
  QLineEdit field;
  field.show();
  field.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
  field.setFocus();
  std::atomic<int> controlPresses = 0;
  struct Counter : QObject {
    std::atomic<int>* presses;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Control) ++*presses;
      return false;
    }
  } counter;
  counter.presses = &controlPresses;
  field.installEventFilter(&counter);

  std::atomic<bool> take = true;
  const Modifiers leftControl{Modifier{Modifier::Kind::control, Modifier::Side::left}};
  ScopedHandler token(monitor_->handleKeyEvent(recorder([&](const KeyEvent& event) {
    return take && !event.key && event.modifiers == leftControl;
  })));
  token->setSwallowableKeys({HotKey{std::nullopt, leftControl}});
  ASSERT_TRUE(monitor_->isMonitoring());

  // Quick taps: each release reaches the server while the keyboard is still frozen for the press.
  tap(KEY_LEFTCTRL);   // swallowed
  tap(KEY_RIGHTCTRL);  // not grabbed
  ASSERT_TRUE(waitForEvents(4)) << ::testing::PrintToString(seen());
  take = false;
  tap(KEY_LEFTCTRL);  // grabbed, replayed
  tap(KEY_A);
  EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == "a"; }, 10000));
  EXPECT_EQ(controlPresses, 2);
  const std::vector<std::string> expected{"- control-left", "-", "- control-right", "-",
                                          "- control-left", "-", "a", "-"};
  EXPECT_TRUE(waitForEvents(expected.size()));
  EXPECT_THAT(seen(), ElementsAreArray(expected)) << "every release is seen, swallowed or not";
}

TEST_F(KeyEventMonitorX11Test, ClicksReachInputHandlersAndAreNeverSwallowed) {
  std::atomic<int> clicks = 0;
  ScopedHandler token(monitor_->handleInputEvent([&](const InputEvent& event) {
    if (event.isMouseClick()) ++clicks;
    return true;
  }));
  ASSERT_TRUE(monitor_->isMonitoring());
  clickButton(1);
  clickButton(4);  // a wheel step is not a click
  clickButton(3);
  EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 2; }, 10000)) << clicks;
}

// A combination another application holds cannot be grabbed: the tap says so and goes on observing.
TEST_F(KeyEventMonitorX11Test, CombinationHeldElsewhereIsObservedOnly) {
  auto other = grabElsewhere(KEY_J + 8, /*control*/ 4);
  ASSERT_TRUE(other);
  ScopedHandler token(monitor_->handleKeyEvent(recorder([](const KeyEvent&) { return true; })));
  token->setSwallowableKeys({HotKey{KeyboardKey::j, {Modifier::control}}});
  ASSERT_TRUE(monitor_->isMonitoring());
  tap(KEY_Q);
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(seen().front(), "q");

  // Asked again whenever the combinations are set anew (as presses do) and the tap restarts, in case the
  // other client let go; the refusal is told once, not on every try, and not as an error.
  for (int press = 0; press < 3; ++press) {
    token->setSwallowableKeys({HotKey{KeyboardKey::j, {Modifier::control}}, HotKey{KeyboardKey::escape, {}}});
    token->setSwallowableKeys({HotKey{KeyboardKey::j, {Modifier::control}}});
  }
  monitor_->stopMonitoring();
  ASSERT_FALSE(monitor_->isMonitoring());
  monitor_->startMonitoring();
  ASSERT_TRUE(QTest::qWaitFor([&] { return monitor_->isMonitoring(); }, 10000));
  token->setSwallowableKeys({HotKey{KeyboardKey::j, {Modifier::control}}, HotKey{KeyboardKey::escape, {}}});
  EXPECT_EQ(log_.countContaining("Cannot grab key code 44 with modifier masks 4, 6, 20, 22 "), 1);
  const auto records = log_.records();
  EXPECT_EQ(std::ranges::count_if(records, [](const LogRecord& r) {
              return r.level == LogLevel::error && r.message.find("Cannot grab") != std::string::npos;
            }), 0);
}

}  // namespace

// Xlib's macros stay below everything else.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {
void KeyEventMonitorX11Test::clickButton(unsigned button) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  XCloseDisplay(display);
}

std::shared_ptr<void> KeyEventMonitorX11Test::grabElsewhere(int keycode, unsigned modifiers) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
    XGrabKey(display, keycode, modifiers | locks, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  return std::shared_ptr<void>(display, [](void* d) { XCloseDisplay(static_cast<Display*>(d)); });
}
}  // namespace
