// Recording the two hotkeys in the settings views on the root store, with the live services: the key
// monitor's tap on the test X server, the dictation's and the root's key handlers and the settings task
// all running, and keys and clicks coming through XTest as a user's would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <linux/input-event-codes.h>
#include <xcb/xcb.h>

#include <fstream>
#include <set>
#include <nlohmann/json.hpp>

#include "Murla/App/Shell/LiveServices.h"
#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClientLive.h"
#include "Murla/Features/Settings/Views/HistorySectionView.h"
#include "Murla/Features/Settings/Views/HotKeySectionView.h"
#include "Murla/Features/Settings/Views/SettingsTabViews.h"
#include "Murla/Platform/KeyPost/X11KeyPoster.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/History/TranscriptionHistory.h"
#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Storage/StorageLocations.h"
#include "MurlaCore/Store/Store.h"
#include "TestSupport/SettingsFile.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestStack.h"
#include "TestSupport/XTestInput.h"  // last: Xlib macros

namespace {
using F = AppFeature;
using S = SettingsFeature;
using Json = nlohmann::json;
constexpr int waitMs = 10000;

// Whether another client holds a passive grab of the key with exactly these core modifiers: ours fails
// then.
bool grabbedElsewhere(std::uint8_t keycode, std::uint16_t modifiers) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  xcb_generic_error_t* error = xcb_request_check(
      connection, xcb_grab_key_checked(connection, 1, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                       XCB_GRAB_MODE_ASYNC));
  const bool taken = error != nullptr;
  std::free(error);
  if (!taken) xcb_ungrab_key(connection, keycode, root, modifiers);
  xcb_disconnect(connection);
  return taken;
}

// Counts the presses of one X key code that reach the window's widgets.
class KeyPressCounter : public QObject {
 public:
  explicit KeyPressCounter(quint32 keycode) : keycode_(keycode) {}
  int count = 0;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    // A key event not taken by a widget goes on to its parents: each press is counted once.
    if (event->type() != QEvent::KeyPress || !object->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->nativeScanCode() == keycode_ && !key->isAutoRepeat() && pressedAt_.insert(key->timestamp()).second)
      ++count;
    return false;
  }

 private:
  quint32 keycode_;
  std::set<quint64> pressedAt_;
};

std::vector<KeyStroke> chord(std::vector<int> held, int key) {
  std::vector<KeyStroke> strokes;
  for (int code : held) strokes.push_back({code, true});
  strokes.push_back({key, true});
  strokes.push_back({key, false});
  for (auto it = held.rbegin(); it != held.rend(); ++it) strokes.push_back({*it, false});
  return strokes;
}

class HotKeyRecordingLiveTest : public ::testing::Test {
 protected:
  HotKeyRecordingLiveTest() {
    MurlaSettings stored;
    stored.selectedModel = "apple-speech";
    stored.hasCompletedModelBootstrap = true;
    stored.hasCompletedFirstRun = true;
    stored.soundEffectsEnabled = false;
    stored.hotkey = HotKey{KeyboardKey::d, {Modifier::control, Modifier::option}};  // a grabbed one
    const auto file = Storage::appSupportFileURL(settingsFileName);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << stored.toJSON().dump(2);
    Transcript kept;
    kept.text = "kept";
    TranscriptionHistory history;
    history.history.push_back(kept);
    std::ofstream(Storage::appSupportFileURL(historyFileName)) << history.toJSON().dump(2);
  }

  TemporaryHome home;
  SharedRegistry::Scope registry;
};

TEST_F(HotKeyRecordingLiveTest, RecordedKeysReachTheWindowAndNeitherDictateNorPaste) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  XTestInput input;
  X11KeyPoster keys;
  ASSERT_TRUE(input.available() && keys.isAvailable());

  LiveServices services = makeLiveServices(QProcessEnvironment::systemEnvironment());
  QtMainExecutor executor;
  std::vector<F::Action> sent;
  Store<F::State, F::Action> store(
      F::State{},
      [&sent](F::State& state, const F::Action& action) {
        sent.push_back(action);
        return F::reduce(state, action);
      },
      executor, services.dependencies);
  const auto count = [&](auto matches) { return std::count_if(sent.begin(), sent.end(), matches); };
  const auto dictationStarts = [&] {
    return count([](const F::Action& a) {
      const auto* t = std::get_if<F::transcription>(&a);
      return t && (std::holds_alternative<TranscriptionFeature::hotKeyPressed>(t->action) ||
                   std::holds_alternative<TranscriptionFeature::startRecording>(t->action));
    });
  };
  const auto pastes = [&] { return count([](const F::Action& a) { return std::holds_alternative<F::pasteLastTranscript>(a); }); };

  auto settingsStore = store.view().scope<S::State, S::Action>(
      [](const F::State& s) -> const S::State& { return s.settings; },
      [](S::Action a) { return F::Action{F::settings{std::move(a)}}; });
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* shortcuts = new ShortcutsSettingsView(settingsStore);
  auto* general = new GeneralSettingsView(settingsStore, PermissionStatus::granted, PermissionStatus::granted,
                                          PermissionStatus::granted);
  layout->addWidget(shortcuts);
  layout->addWidget(general);
  window.setGeometry(40, 40, 700, 1000);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }, waitMs));

  store.send(F::task{});
  store.send(F::transcription{TranscriptionFeature::task{}});
  store.send(F::settings{S::task{}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return services.keyMonitor->isMonitoring(); }, waitMs));
  constexpr std::uint16_t controlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
  constexpr std::uint16_t altShift = XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT;
  ASSERT_TRUE(QTest::qWaitFor([] { return grabbedElsewhere(KEY_D + 8, controlAlt); }, waitMs))
      << "the dictation hotkey is held back from other windows";
  ASSERT_TRUE(QTest::qWaitFor([] { return grabbedElsewhere(KEY_V + 8, altShift); }, waitMs))
      << "so is the paste-last shortcut";

  auto* hotKey = shortcuts->findChild<HotKeySectionView*>("hotKeySection");
  auto* history = general->findChild<HistorySectionView*>("historySection");
  ASSERT_TRUE(hotKey && history);

  // The current dictation hotkey, pressed while the hotkey is recorded: it only records itself.
  KeyPressCounter dPresses(KEY_D + 8);
  qApp->installEventFilter(&dPresses);
  input.click(hotKey->chipRow());
  ASSERT_TRUE(QTest::qWaitFor([&] { return hotKey->chip()->isHighlighted(); }, waitMs));
  keys.post(chord({KEY_LEFTCTRL, KEY_LEFTALT}, KEY_D));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !hotKey->chip()->isHighlighted(); }, waitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return dPresses.count == 1; }, waitMs)) << "the press reached the window";
  EXPECT_EQ(settingsValueOnDisk("/hotkey/key"), "d");

  // Ctrl and Shift held show as they come; K then makes the hotkey, stored with either sides.
  input.click(hotKey->chipRow());
  ASSERT_TRUE(QTest::qWaitFor([&] { return hotKey->chip()->showsPrompt(); }, waitMs));
  keys.post(std::vector<KeyStroke>{{KEY_LEFTCTRL, true}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return hotKey->chip()->capTexts() == QStringList{"Ctrl"}; }, waitMs));
  keys.post(std::vector<KeyStroke>{{KEY_RIGHTSHIFT, true}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return hotKey->chip()->capTexts() == QStringList({"Shift", "Ctrl"}); }, waitMs));
  keys.post(std::vector<KeyStroke>{{KEY_K, true}, {KEY_K, false}, {KEY_RIGHTSHIFT, false}, {KEY_LEFTCTRL, false}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return settingsValueOnDisk("/hotkey/key") == "k"; }, waitMs));
  EXPECT_EQ(settingsValueOnDisk("/hotkey/modifiers"), Json::parse(R"({"modifiers":[{"kind":"shift","side":"either"},
                                                                      {"kind":"control","side":"either"}]})"));
  EXPECT_EQ(hotKey->chip()->capTexts(), QStringList({"Shift", "Ctrl", "K"}));

  // Escape keeps it.
  input.click(hotKey->chipRow());
  ASSERT_TRUE(QTest::qWaitFor([&] { return hotKey->chip()->isHighlighted(); }, waitMs));
  input.key(XK_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !hotKey->chip()->isHighlighted(); }, waitMs));
  EXPECT_EQ(settingsValueOnDisk("/hotkey/key"), "k");

  // Ctrl+Q recorded: its press reaches the window while or after the recording ends, and the window's
  // Quit does not fire.
  int quits = 0;
  QShortcut quit(QKeySequence(Qt::CTRL | Qt::Key_Q), &window);
  QObject::connect(&quit, &QShortcut::activated, [&] { ++quits; });
  KeyPressCounter qPresses(KEY_Q + 8);
  qApp->installEventFilter(&qPresses);
  input.click(hotKey->chipRow());
  ASSERT_TRUE(QTest::qWaitFor([&] { return hotKey->chip()->isHighlighted(); }, waitMs));
  keys.post(chord({KEY_LEFTCTRL}, KEY_Q));
  ASSERT_TRUE(QTest::qWaitFor([&] { return settingsValueOnDisk("/hotkey/key") == "q"; }, waitMs));
  EXPECT_EQ(settingsValueOnDisk("/hotkey/modifiers"),
            Json::parse(R"({"modifiers":[{"kind":"control","side":"either"}]})"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return qPresses.count == 1; }, waitMs)) << "the press reached the window";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !hotKey->chipRow()->holdsKeyboard(); }, waitMs));
  EXPECT_EQ(quits, 0);
  qApp->removeEventFilter(&qPresses);

  // The paste-last shortcut, pressed while it is recorded: it only records itself.
  KeyPressCounter vPresses(KEY_V + 8);
  qApp->installEventFilter(&vPresses);
  PasteLastTranscriptHotkeyRow* pasteRow = history->shortcutRow();
  general->ensureWidgetVisible(pasteRow->chipRow(), 0, 40);
  input.click(pasteRow->chipRow());
  ASSERT_TRUE(QTest::qWaitFor([&] { return pasteRow->chip()->isHighlighted(); }, waitMs));
  keys.post(chord({KEY_LEFTALT, KEY_LEFTSHIFT}, KEY_V));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pasteRow->chip()->isHighlighted(); }, waitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return vPresses.count == 1; }, waitMs)) << "the press reached the window";
  EXPECT_EQ(pasteRow->chip()->capTexts(), QStringList({"Alt", "Shift", "V"}));

  // A plain Escape now cancels at the dictation's handler, which sees the keys in order: once its cancel
  // has arrived, whatever the keys before it started would have arrived too.
  const auto cancels = [&] {
    return count([](const F::Action& a) {
      const auto* t = std::get_if<F::transcription>(&a);
      return t && std::holds_alternative<TranscriptionFeature::cancel>(t->action);
    });
  };
  const auto cancelsBefore = cancels();
  DeliveredKeys escapes(&window, KEY_ESC + 8);
  input.key(XK_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cancels() > cancelsBefore; }, waitMs));
  EXPECT_EQ(dictationStarts(), 0);
  EXPECT_EQ(pastes(), 0);
  // The window gets the Escape too; the test ends once it has, so that no copy of the key is still on its
  // way through the accessibility bridge when the window and the application go.
  EXPECT_TRUE(QTest::qWaitFor([&] { return escapes.releases() == 1; }, waitMs));
  EXPECT_EQ(escapes.presses(), 1);
  qApp->removeEventFilter(&dPresses);
  qApp->removeEventFilter(&vPresses);
}

}  // namespace
