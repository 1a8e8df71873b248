// The settings tabs against real components: pointer and key input through the X server, the settings
// file in a temporary home, the test PulseAudio server and a fake Ollama server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>
#include <QTest>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSlider>
#include <fstream>
#include <linux/input-event-codes.h>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Murla/Clients/InputDevices/InputDevices.h"
#include "Murla/Clients/LLMRefinementClient/LLMRefinementClient.h"
#include "Murla/Clients/LoginItem/LoginItemClient.h"
#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadClient.h"
#include "Murla/Features/Settings/Views/HotKeySectionView.h"
#include "Murla/Features/Settings/Views/RefineSettingsView.h"
#include "Murla/Features/Settings/Views/SettingsTabViews.h"
#include "Murla/Features/Settings/Views/TranscriptionSectionViews.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Storage/FileWriter.h"
#include "MurlaCore/Storage/StorageLocations.h"
#include "TestSupport/FakeOllamaServer.h"
#include "TestSupport/PulseTestModule.h"
#include "TestSupport/QtTestStack.h"
#include "TestSupport/SettingsFile.h"
#include "TestSupport/SettingsViewTestStore.h"
#include "TestSupport/XTestInput.h"  // last: Xlib macros

namespace {
using F = SettingsFeature;
using S = PermissionStatus;
using Json = nlohmann::json;
// An upper bound in milliseconds. The waits return as soon as their condition holds, so a passing
// test does not spend this time.
constexpr int liveWaitMs = 5000;

// Opens the picker's list with a click and clicks its entry, as a user would.
::testing::AssertionResult choose(const XTestInput& input, QComboBox* picker, int entry) {
  // Input travels through the X server and comes back as events some time later, so each step
  // waits for its visible result before the next one starts. On failure the result names the step
  // that got stuck.
  input.click(picker);
  if (!QTest::qWaitFor([&] { return picker->view()->isVisible(); }, liveWaitMs))
    return ::testing::AssertionFailure() << "the list did not open";
  QAbstractItemView* list = picker->view();
  // The rectangle is in the coordinates of the list's viewport, which is why the click below is
  // aimed at the viewport and not at the list.
  const QRect rect = list->visualRect(list->model()->index(entry, 0));
  // A click aimed at an entry outside the viewport would land on something else, so its middle has
  // to be in sight first.
  if (!QTest::qWaitFor([&] { return list->viewport()->rect().contains(rect.center()); }, liveWaitMs))
    return ::testing::AssertionFailure() << "entry " << entry << " is not in sight";
  input.click(list->viewport(), rect.center());
  if (!QTest::qWaitFor([&] { return !list->isVisible(); }, liveWaitMs))
    return ::testing::AssertionFailure() << "the list stayed open";
  return ::testing::AssertionSuccess();
}

// Services the edits' effects call, answering at once.
Dependencies quietServices() {
  // Stands in for the services with plain functions: warming up the recorder does nothing,
  // registering the login item reports success without registering anything, and the refine
  // downloads have no models and no local files. Edits can then run their effects without touching
  // the machine.
  Dependencies deps;
  RecordingClient recording;
  recording.warmUpRecorder = [] {};
  deps.set(recording);
  LoginItemClient login;
  login.setRegistered = [](bool, std::stop_token) { return std::expected<void, LoginItemError>(); };
  deps.set(login);
  RefineModelDownloadClient downloads;  // turning Refine on looks for its models
  downloads.curatedModels = [] { return std::vector<RefineModel>{}; };
  downloads.localURL = [](RefineModel) { return std::optional<std::filesystem::path>(); };
  deps.set(downloads);
  return deps;
}

// Calls back for every key press and release a widget is given.
class KeyCounter : public QObject {
 public:
  // Installed as an event filter on one widget. The callback runs inside event delivery, before
  // the widget itself handles the key.
  explicit KeyCounter(std::function<void()> onKey) : onKey_(std::move(onKey)) {}

 protected:
  // Returning false lets the event go on to the widget, so counting does not alter what the test
  // observes. Shortcut override events, which Qt sends ahead of a key press, are not counted.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) onKey_();
    return false;
  }

 private:
  std::function<void()> onKey_;
};

class SettingsViewsLiveTest : public SettingsViewTest {};

TEST_F(SettingsViewsLiveTest, ClicksAndKeysOnEveryControlChangeTheSettingsFile) {
  MURLA_REQUIRE_X11();
  XTestInput input;
  ASSERT_TRUE(input.available());
  SettingsViewTestStore settings(quietServices());
  // Starting values that leave the rows below something to change: the volume is low enough to be
  // raised, and Refine is on in Ollama mode so that its endpoint and model fields are there to
  // type into.
  settings.editSettings([](MurlaSettings& s) {
    s.soundEffectsVolume = 0.1;
    s.selectedModel = "apple-speech";
    s.hasCompletedModelBootstrap = true;  // the model panel's list keeps the selection
    s.refine.isEnabled = true;
    s.refine.runtimeMode = RefineRuntimeMode::ollama;
    s.refine.endpoint = "http://127.0.0.1:9";
  });
  // The pickers' first entries stand for no choice, so entry 1 is English in one and the USB
  // microphone in the other.
  settings.set(&F::State::languages, std::vector<Language>{{std::nullopt, "Auto-detect"}, {"en", "English"}});
  settings.set(&F::State::availableInputDevices, std::vector<AudioInputDevice>{{"usb-1", "USB Mic"}});

  GeneralSettingsView general(settings.store.view(), S::granted, S::granted, S::granted);
  TranscriptionSettingsView transcription(settings.store.view(), S::granted);
  RefineTabView refine(settings.store.view());
  const std::string defaultPrompt(RefineSettings::defaultSystemPrompt);

  // The gesture that works a control. The number after segment or entry is a zero-based position,
  // so segment2 is the third segment.
  enum class How { toggle, click, segment0, segment2, pageUp, entry0, entry1, typeAtEnd };
  // One control, the gesture used on it, and the value expected in the file afterwards. The key is
  // a path into the settings JSON, such as /refine/model for the model inside the refine object.
  struct Row {
    SettingsTab* tab;
    const char* control;
    How how;
    const char* key;  // where in the settings file
    Json expected;
  };
  // In an order that keeps every control of a later row active.
  const std::vector<Row> rows{
      {&general, "openOnLoginToggle", How::toggle, "/openOnLogin", true},
      {&general, "showInTaskbarToggle", How::toggle, "/showDockIcon", false},
      {&general, "appearancePicker", How::segment2, "/appAppearance", "dark"},
      {&general, "useClipboardToggle", How::toggle, "/useClipboardPaste", false},
      {&general, "copyToClipboardToggle", How::toggle, "/copyToClipboard", true},
      {&general, "preventSleepToggle", How::toggle, "/preventSystemSleep", false},
      {&general, "superFastModeToggle", How::toggle, "/superFastModeEnabled", true},
      {&general, "audioBehaviorPicker", How::entry0, "/recordingAudioBehavior", "pauseMedia"},
      {&general, "volumeSlider", How::pageUp, "/soundEffectsVolume", 0.12},
      {&general, "soundEffectsToggle", How::toggle, "/soundEffectsEnabled", false},
      {&transcription, "outputLanguagePicker", How::entry1, "/outputLanguage", "en"},
      {&transcription, "inputDevicePicker", How::entry1, "/selectedMicrophoneID", "usb-1"},
      {&transcription, "livePreviewToggle", How::toggle, "/liveTranscriptPreview", false},
      {&transcription, "previewTextSizePicker", How::segment2, "/transcriptPreviewTextSize", "large"},
      {&transcription, "reviewBeforePasteToggle", How::toggle, "/reviewBeforePaste", true},
      {&transcription, "showTranscriptPreviewToggle", How::toggle, "/showTranscriptPreviewPanel", false},
      {&refine, "refineEndpointField", How::typeAtEnd, "/refine/endpoint", "http://127.0.0.1:91"},
      {&refine, "refineModelField", How::typeAtEnd, "/refine/model", "gemma4:e4b1"},
      {&refine, "temperatureSlider", How::pageUp, "/refine/temperature", 0.25},
      {&refine, "fallbackToggle", How::toggle, "/refine/fallbackOnError", false},
      {&refine, "systemPromptEditor", How::typeAtEnd, "/refine/systemPrompt", defaultPrompt + "1"},
      {&refine, "restoreDefaultPromptButton", How::click, "/refine/systemPrompt", defaultPrompt},
      {&refine, "runtimePicker", How::segment0, "/refine/runtimeMode", "bundled"},
      {&refine, "enableRefineToggle", How::toggle, "/refine/isEnabled", false},
  };

  SettingsTab* shown = nullptr;
  // Rows depend on those before them. The volume is moved before sound effects go off, the prompt
  // is typed into before it is restored, and Refine is switched off last because its other
  // controls need it on. A new row has to fit into this order, or its control may be hidden,
  // disabled or already at the expected value.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control);
    // Rows are grouped by tab, so a tab is shown once and stays up for its whole group. The
    // previous tab is hidden first because all of them take the same place on the screen, where
    // one could cover another and catch its clicks.
    if (shown != row.tab) {
      if (shown) shown->hide();
      shown = row.tab;
      shown->setGeometry(40, 40, 700, 900);
      ASSERT_TRUE(showActive(shown));
    }
    auto* control = shown->findChild<QWidget*>(row.control);
    ASSERT_NE(control, nullptr);
    // The pointer can reach only what is on the screen, so the page is scrolled until the control
    // is in view with 40 pixels to spare above and below. The events are then processed so that
    // the click is aimed at the new position.
    shown->ensureWidgetVisible(control, 0, 40);
    QCoreApplication::processEvents();
    ASSERT_TRUE(control->isVisible() && control->isEnabled());
    // Read before the gesture, as the wait below looks for a difference from this value. A row
    // whose gesture leaves the value as it was fails there.
    const Json before = settingsValueOnDisk(row.key);
    switch (row.how) {
      case How::toggle: input.click(control, QPoint(8, control->height() / 2)); break;
      case How::click: input.click(control); break;
      // The static casts here and below trust the row to name a control of the type its gesture
      // needs. Pairing a segment gesture with a combo box, for example, would be undefined
      // behaviour.
      case How::segment0: input.click(static_cast<SegmentedControl*>(control)->segment(0)); break;
      case How::segment2: input.click(static_cast<SegmentedControl*>(control)->segment(2)); break;
      // A click beside the handle moves a slider by one page towards the click.
      case How::pageUp: input.click(control, QPoint(control->width() - 3, control->height() / 2)); break;
      case How::entry0: ASSERT_TRUE(choose(input, static_cast<QComboBox*>(control), 0)); break;
      case How::entry1: ASSERT_TRUE(choose(input, static_cast<QComboBox*>(control), 1)); break;
      case How::typeAtEnd:
        input.click(control);
        // Keys go to the widget that has the focus, so typing has to wait until the click has
        // moved it here.
        ASSERT_TRUE(QTest::qWaitFor([&] { return control->hasFocus(); }, liveWaitMs));
        // In the multi-line editor End goes to the end of the line, and Ctrl+End to the end of the
        // text, where the expected prompt has its added character. In a one-line field End is
        // enough.
        if (qobject_cast<QPlainTextEdit*>(control)) input.key(XK_Control_L, XK_End);
        else input.key(XK_End);
        input.type("1");
        break;
    }
    // Waits for the value in the file and not for the one in the store, so the whole path from the
    // input event to the written setting is covered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settingsValueOnDisk(row.key) != before; }, liveWaitMs))
        << "the file still holds " << before.dump();
    const Json after = settingsValueOnDisk(row.key);
    // Slider values pass through whole steps and JSON text, so floating-point results are compared
    // with a tiny tolerance. Booleans and strings have to match exactly.
    if (row.expected.is_number_float()) EXPECT_NEAR(after.get<double>(), row.expected.get<double>(), 1e-9);
    else EXPECT_EQ(after, row.expected);
  }
}

// Scrolling the General tab with the wheel passes over its pickers and its slider: each stays as it was, the
// page scrolls, and the settings file is left alone. The control that has the keyboard focus takes the wheel.
TEST_F(SettingsViewsLiveTest, TheWheelScrollsTheGeneralTabPastItsControlsUnlessOneHasTheFocus) {
  MURLA_REQUIRE_X11();
  XTestInput input;
  ASSERT_TRUE(input.available());
  SettingsViewTestStore settings(quietServices());
  settings.editSettings([](MurlaSettings& s) {  // values a wheel could move either way
    s.recordingAudioBehavior = RecordingAudioBehavior::mute;
    s.soundEffectsVolume = 0.1;
    s.maxHistoryEntries = 100;
  });
  GeneralSettingsView general(settings.store.view(), S::granted, S::granted, S::granted);
  // At this height the sections do not fit, which gives the page the scroll range checked below.
  // Without it the wheel would have nothing to move and the test could not tell a control that
  // ignores the wheel from one that swallows it.
  general.setGeometry(40, 40, 700, 300);  // a few rows at a time
  ASSERT_TRUE(showActive(&general));
  QScrollBar* page = general.verticalScrollBar();
  ASSERT_GT(page->maximum(), 0) << "the page does not scroll";
  const auto file = [] {
    // Flushed first, so a change that is still waiting to be written also counts as a change of
    // the file.
    Storage::FileWriter::flushAll();
    std::ifstream in(Storage::appSupportFileURL(settingsFileName));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // Reduces both kinds of control to one number, a picker to its current index and a slider to its
  // value. A control that is not a combo box is taken to be a slider, so a row of another kind
  // would need its own case.
  const auto position = [](QWidget* control) {
    if (auto* picker = qobject_cast<QComboBox*>(control)) return picker->currentIndex();
    return static_cast<QAbstractSlider*>(control)->value();
  };

  struct Row {
    const char* control;
    const char* key;  // where in the settings file
  };
  // Each control gets two turns with the wheel: first without the focus, when the page has to move
  // and the control has to stay, then with it, when the control has to move and the page has to
  // stay.
  for (const Row& row : {Row{"audioBehaviorPicker", "/recordingAudioBehavior"}, Row{"volumeSlider", "/soundEffectsVolume"},
                         Row{"maxHistoryEntriesPicker", "/maxHistoryEntries"}}) {
    SCOPED_TRACE(row.control);
    auto* control = general.findChild<QWidget*>(row.control);
    ASSERT_NE(control, nullptr);
    general.ensureWidgetVisible(control, 0, 40);
    QCoreApplication::processEvents();
    // Taken after the scrolling, since screen coordinates change with the page.
    const QPoint centre = control->mapToGlobal(control->rect().center());
    const std::string written = file();
    const int shown = position(control);
    int scrolled = page->value();
    // One notch down, unless the page is already at its end, as it may be for a control low on the
    // page. Then one notch up, so that the page can move in either case.
    input.wheel(centre, scrolled < page->maximum() ? -1 : 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->value() != scrolled; }, liveWaitMs)) << "the page did not scroll";
    // Checked once the page has moved, which shows that the notch has arrived. Before that an
    // unchanged control would prove nothing.
    EXPECT_EQ(position(control), shown);
    // A widget with Qt's wheel focus policy takes the focus when the wheel turns over it, and
    // would then take the following notches itself.
    EXPECT_FALSE(control->hasFocus());
    EXPECT_EQ(file(), written);

    // The first turn moved the page and perhaps the control out of sight, so bring it back before
    // aiming at it again.
    general.ensureWidgetVisible(control, 0, 40);
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->hasFocus(); }, liveWaitMs));
    // Read again after the page was brought back, as it is the value the page must keep during the
    // second turn.
    scrolled = page->value();
    const Json before = settingsValueOnDisk(row.key);
    // The centre is worked out anew because the page has moved since the first turn.
    input.wheel(control->mapToGlobal(control->rect().center()), -1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settingsValueOnDisk(row.key) != before; }, liveWaitMs))
        << "the focused control did not take the wheel";
    EXPECT_EQ(page->value(), scrolled);
    // The next control's first turn needs a page on which no control holds the focus.
    control->clearFocus();
  }
  // One change each, from the focused turn.
  EXPECT_EQ(settings.sentOf<F::setRecordingAudioBehavior>().size(), 1u);
  EXPECT_EQ(settings.sentOf<F::setSoundEffectsVolume>().size(), 1u);
  EXPECT_EQ(settings.sentOf<F::setMaxHistoryEntries>().size(), 1u);
}

// The input-device section on the test PulseAudio server, whose default source is "MurlaTestMic".
TEST_F(SettingsViewsLiveTest, InputDevicesComeFromTheSoundServer) {
  MURLA_REQUIRE_X11();
  MURLA_REQUIRE_PULSE();
  XTestInput input;
  // Shared, because both functions of the recording client below keep a reference to it and use it
  // for as long as the client exists.
  auto devices = std::make_shared<InputDevices>(std::make_shared<PulseAudioServer>(),
                                                [] { return std::optional<std::string>(); });
  Dependencies deps;
  RecordingClient recording;
  recording.getAvailableInputDevices = [devices] { return devices->availableInputDevices(); };
  recording.getDefaultInputDeviceName = [devices] { return devices->defaultInputDeviceName(); };
  deps.set(recording);
  SettingsViewTestStore settings(deps);
  settings.editSettings([](MurlaSettings&) {});  // the file exists from here on
  MicrophoneSelectionSectionView view(settings.store.view());
  view.setGeometry(40, 40, 600, 160);
  ASSERT_TRUE(showActive(&view));
  // Reads the picker anew at each call, so the waits below see the list as it is at that moment.
  const auto entries = [&] {
    QStringList texts;
    for (int i = 0; i < view.picker()->count(); ++i) texts << view.picker()->itemText(i);
    return texts;
  };

  // Plays the part of a microphone being plugged in: a new source that carries the sound of the
  // test sink's monitor. Its name and its description differ on purpose, as the picker shows the
  // one and the settings store the other.
  auto plugged = std::make_unique<PulseTestModule>(
      "module-remap-source source_name=murla_views_mic master=murla_test_sink.monitor "
      "source_properties=device.description=MurlaViewsMic");
  ASSERT_TRUE(plugged->loaded());
  input.click(view.refreshButton());
  // The list is read from the sound server in the course of the refresh, so the new entry is
  // waited for. On failure the message lists what the picker held instead.
  ASSERT_TRUE(QTest::qWaitFor([&] { return entries().contains("MurlaViewsMic"); }, liveWaitMs))
      << entries().join(", ").toStdString();
  // The first entry stands for following the system, and names the device that the system uses at
  // present.
  EXPECT_EQ(entries().front(), "System Default (MurlaTestMic)");
  EXPECT_TRUE(entries().contains("MurlaTestMic"));

  // Looked up by its text, because the place of the new device in the list depends on the order in
  // which the server reports its sources.
  ASSERT_TRUE(choose(input, view.picker(), static_cast<int>(entries().indexOf("MurlaViewsMic"))));
  // The source's name is stored, not the description shown in the picker.
  ASSERT_TRUE(QTest::qWaitFor([&] { return settingsValueOnDisk("/selectedMicrophoneID") == "murla_views_mic"; }, liveWaitMs));
  EXPECT_FALSE(view.warning()->isVisible());

  // Destroying the module object takes the source away again while it is the selected one.
  plugged.reset();
  input.click(view.refreshButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return entries().contains("Unavailable Device"); }, liveWaitMs));
  EXPECT_FALSE(entries().contains("MurlaViewsMic"));
  // The missing device keeps an entry of its own and stays selected, so the picker does not fall
  // back to the system default without a word.
  EXPECT_EQ(view.picker()->currentText(), "Unavailable Device");
  EXPECT_TRUE(view.warning()->isVisible());
  EXPECT_EQ(settingsValueOnDisk("/selectedMicrophoneID"), "murla_views_mic") << "the choice stays stored";
}

// The Ollama rows against a fake server on 127.0.0.1, with the live HTTP client.
TEST_F(SettingsViewsLiveTest, ConnectionTestAndModelListAgainstAnOllamaServer) {
  MURLA_REQUIRE_X11();
  XTestInput input;
  auto ollama = std::make_unique<FakeOllamaServer>();
  // Two models, the second of which is the one stored below. Choosing the first later on is
  // therefore a real change that reaches the file.
  ollama->setTagsReply(200, R"({"models":[{"name":"gemma4:e4b"},{"name":"llama3:8b"}]})");
  Dependencies deps;
  deps.set(LLMRefinementClient::live());
  SettingsViewTestStore settings(deps);
  settings.editSettings([&](MurlaSettings& s) {
    s.refine.isEnabled = true;
    s.refine.runtimeMode = RefineRuntimeMode::ollama;
    s.refine.endpoint = ollama->endpoint();
    s.refine.model = "llama3:8b";
  });
  RefineSettingsView view(settings.store.view());
  view.setGeometry(40, 40, 700, 900);
  ASSERT_TRUE(showActive(&view));

  // Replies are held before the click, so the test state lasts until it has been checked. An
  // instant reply could replace the text before it is seen.
  ollama->holdReplies();
  input.click(view.testButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.connectionStatus()->isVisible(); }, liveWaitMs));
  EXPECT_EQ(view.connectionStatus()->text(), QString::fromUtf8("Testing\u2026"));
  // While a test is running the button cannot start a second one.
  EXPECT_FALSE(view.testButton()->isEnabled());
  // Makes sure that the request has reached the server before the replies are let go, so the order
  // of events is the same in every run.
  ollama->waitUntilHeld();
  ollama->releaseReplies();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.connectionStatus()->text() == "Connected"; }, liveWaitMs));
  // A successful test also brings the list of models, and the picker then takes the place of the
  // text field.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.modelPicker()->isVisible(); }, liveWaitMs));
  EXPECT_FALSE(view.modelField()->isVisible());
  EXPECT_EQ(view.modelPicker()->count(), 2);
  // The stored model is selected even though it is not the first in the list.
  EXPECT_EQ(view.modelPicker()->currentText(), "llama3:8b");
  ASSERT_TRUE(choose(input, view.modelPicker(), 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return settingsValueOnDisk("/refine/model") == "gemma4:e4b"; }, liveWaitMs));

  // Copied while the server still exists, as the expected value after the edit is worked out from
  // it.
  const std::string endpoint = ollama->endpoint();
  // From here on nothing answers at the stored endpoint, so the same button has to report a
  // failure.
  ollama.reset();
  input.click(view.testButton());
  // Twice the usual time, to leave room for a connection attempt that does not fail at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.connectionStatus()->text() == "Unreachable"; }, 2 * liveWaitMs))
      << view.connectionStatus()->text().toStdString();

  // Editing the endpoint forgets the test and the list: the model is a text field again.
  input.click(view.endpointField());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.endpointField()->hasFocus(); }, liveWaitMs));
  // Removes the last character of the endpoint.
  input.key(XK_End);
  input.key(XK_BackSpace);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.modelField()->isVisible(); }, liveWaitMs));
  EXPECT_FALSE(view.connectionStatus()->isVisible());
  EXPECT_FALSE(view.modelPicker()->isVisible());
  // The picker's choice carries over into the text field. The model is not lost along with the
  // list.
  EXPECT_EQ(view.modelField()->text(), "gemma4:e4b");
  // The shortened endpoint is what gets stored: a port of 45123 at the end would become 4512.
  ASSERT_TRUE(QTest::qWaitFor([&] { return settingsValueOnDisk("/refine/endpoint") == endpoint.substr(0, endpoint.size() - 1); },
                              liveWaitMs));
}

// The chip row on a real window: Space starts a recording (on its release), and while it runs every key
// stays with the chip: Tab moves no focus, letters reach no field, no shortcut of the window fires and
// Return starts nothing again.
TEST_F(SettingsViewsLiveTest, TheChipHoldsTheKeyboardWhileItRecords) {
  MURLA_REQUIRE_X11();
  XTestInput input;
  ASSERT_TRUE(input.available());
  SettingsViewTestStore settings;
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  // Created without a parent. Adding them to the layout makes them children of the window, which
  // deletes them, and the store declared before the window outlives both.
  auto* field = new QLineEdit;
  auto* section = new HotKeySectionView(settings.store.view());
  layout->addWidget(field);
  layout->addWidget(section);
  int shortcuts = 0;
  QShortcut quit(QKeySequence("Ctrl+Q"), &window);
  QObject::connect(&quit, &QShortcut::activated, [&] { ++shortcuts; });
  int keysAtChip = 0;
  KeyCounter counter([&] { ++keysAtChip; });
  section->chipRow()->installEventFilter(&counter);
  window.setGeometry(40, 40, 600, 500);
  ASSERT_TRUE(showActive(&window));

  // Starts in the text field, so that one Tab leads to the chip the way a keyboard user would
  // reach it.
  input.click(field);
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, liveWaitMs));
  input.key(XK_Tab);
  ASSERT_TRUE(QTest::qWaitFor([&] { return section->chipRow()->hasFocus(); }, liveWaitMs));
  // Sent before Space, and the single start counted below shows that this letter did not begin a
  // recording.
  input.key(XK_a);  // not a key that starts anything
  input.key(XK_space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return section->chip()->isHighlighted(); }, liveWaitMs));
  EXPECT_EQ(settings.sentOf<F::startSettingHotKey>().size(), 1u);

  // The letter and Space were counted too. Recording starts on the release of Space, so both of
  // its events are already in and none of them can slip into the new count.
  keysAtChip = 0;
  input.key(XK_Tab);
  input.type("ab");
  input.key(XK_Control_L, XK_q);
  input.key(XK_Return);
  // Tab, a, b, Ctrl, q and Return: each pressed and released.
  ASSERT_TRUE(QTest::qWaitFor([&] { return keysAtChip >= 12; }, liveWaitMs)) << keysAtChip;
  // The twelve key events have arrived by now. Checked any earlier, these lines could pass just
  // because the keys were still on their way.
  EXPECT_TRUE(section->chipRow()->hasFocus());
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(shortcuts, 0);
  // Return reached the chip but did not start another recording, so the count is still the one
  // from Space.
  EXPECT_EQ(settings.sentOf<F::startSettingHotKey>().size(), 1u);


  // Once the recording has ended and its keys are up the keys go their usual ways again.
  settings.store.send(F::keyEvent{KeyEvent{KeyboardKey::escape, {}}});
  // The end of the recording and the release of the keyboard are separate steps, so wait for the
  // second before pressing the shortcut.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !section->chipRow()->holdsKeyboard(); }, liveWaitMs));
  input.key(XK_Control_L, XK_q);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shortcuts == 1; }, liveWaitMs));
  // Tab moves the focus away from the chip again, which it was kept from doing during the
  // recording.
  input.key(XK_Tab);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !section->chipRow()->hasFocus(); }, liveWaitMs));
}

// The window may get the keys that ended a recording long after the recording has ended (with
// accessibility on, each key waits for the accessibility registry): the recorded Ctrl+Q, coming well
// after, still fires no shortcut, while a key that is no part of the recording works meanwhile, and the
// recorded keys work again once they are up.
TEST_F(SettingsViewsLiveTest, RecordedKeysArrivingLateFireNoShortcut) {
  MURLA_REQUIRE_X11();
  XTestInput input;
  ASSERT_TRUE(input.available());
  SettingsViewTestStore settings;
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* section = new HotKeySectionView(settings.store.view());
  layout->addWidget(section);
  int quits = 0;
  int refreshes = 0;
  QShortcut quit(QKeySequence("Ctrl+Q"), &window);
  QShortcut refresh(QKeySequence("F2"), &window);
  QObject::connect(&quit, &QShortcut::activated, [&] { ++quits; });
  QObject::connect(&refresh, &QShortcut::activated, [&] { ++refreshes; });
  window.setGeometry(40, 40, 600, 500);
  ASSERT_TRUE(showActive(&window));
  HotKeyChipRow* row = section->chipRow();

  input.click(row);
  // Waits for the focus as well as for the recording, since the keys sent later go to the focused
  // widget.
  ASSERT_TRUE(QTest::qWaitFor([&] { return row->isRecording() && row->hasFocus(); }, liveWaitMs));
  // Ends the recording through the store while the window has seen neither Ctrl nor Q. This is the
  // late arrival in question: the store is done with keys that the window has yet to receive.
  settings.store.send(F::keyEvent{KeyEvent{KeyboardKey::q, {Modifier::control}}});
  // Checked without a wait, as the row leaves the recording state within the send itself. It still
  // holds the keyboard, because the recorded keys have not come to it and gone up.
  ASSERT_FALSE(row->isRecording());
  EXPECT_TRUE(row->holdsKeyboard());

  // While the row waits for Ctrl and Q it must hold back those keys alone. F2 has to reach its
  // shortcut in the meantime.
  input.key(XK_F2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return refreshes == 1; }, liveWaitMs)) << "F2 is no part of the recording";

  QTest::qWait(400);  // the keys of the recording come well after it ended
  // The hold does not run out within this delay. If it did, the late Ctrl+Q would fire the
  // shortcut.
  EXPECT_TRUE(row->holdsKeyboard());
  // An X keycode is the kernel's key code plus 8: Q is 16 and becomes 24, left Ctrl is 29 and
  // becomes 37. The counters are set up before the keys are pressed so that they miss none of
  // them.
  DeliveredKeys q(&window, KEY_Q + 8);
  DeliveredKeys control(&window, KEY_LEFTCTRL + 8);
  input.key(XK_Control_L, XK_q);
  // Both releases have to be delivered before the shortcut count is read, since a count of zero
  // means nothing while the keys are still under way. The row lets go of the keyboard once they
  // are up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return q.releases() == 1 && control.releases() == 1; }, liveWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !row->holdsKeyboard(); }, liveWaitMs));
  EXPECT_EQ(quits, 0);

  // The same keys once more, now as an ordinary press: the shortcut fires this time, exactly once.
  input.key(XK_Control_L, XK_q);
  EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, liveWaitMs));
  // F2 was pressed once, and neither round of Ctrl+Q has set off its shortcut again.
  EXPECT_EQ(refreshes, 1);
}

}  // namespace
