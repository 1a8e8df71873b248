#include "Murla/Features/App/Views/AppView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QListWidget>
#include <QScrollArea>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <map>
#include <QLabel>
#include <atomic>

#include "Murla/Features/About/AboutView.h"
#include "Murla/Features/About/CheckForUpdatesViewModel.h"
#include "Murla/Features/App/Views/Appearance.h"
#include "Murla/Features/App/Views/SettingsWindow.h"
#include "Murla/Features/History/Views/HistoryListView.h"
#include "Murla/Features/History/Views/HistoryView.h"
#include "Murla/Features/History/Views/TranscriptListModel.h"
#include "Murla/Features/History/Views/TranscriptView.h"
#include "Murla/Features/Onboarding/Views/OnboardingSheet.h"
#include "Murla/Features/Onboarding/Views/OnboardingView.h"
#include "Murla/Features/Settings/Views/HistorySectionView.h"
#include "Murla/Features/Settings/Views/HotKeySectionView.h"
#include "Murla/Features/Settings/Views/SettingsTabViews.h"
#include "Murla/Features/Settings/Views/WordRuleList.h"
#include "Murla/Features/SharedViews/ControlStyle.h"
#include "Murla/Features/SharedViews/StyledButton.h"
#include "Murla/Platform/MainThread/BackgroundJobs.h"
#include "Murla/Platform/Updater/Updater.h"
#include "MurlaCore/Storage/FileWriter.h"
#include "Murla/Platform/WindowHints/X11WindowHints.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/QtTestStack.h"
#include "TestSupport/SampleTranscripts.h"
#include "TestSupport/SettingsViewTestStore.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestClock.h"
#include "TestSupport/ViewPalettes.h"
#include "TestSupport/XTestInput.h"

namespace {
using F = AppFeature;
using Tab = F::ActiveTab;
using S = PermissionStatus;

bool isSettingsTask(const F::Action& action) {
  const auto* settings = std::get_if<F::settings>(&action);
  return settings && std::holds_alternative<SettingsFeature::task>(settings->action);
}

// The settings window on the real root reducer, recording every action the views send. The settings
// task is replaced by one that runs until it is cancelled, so a test sees when it starts and ends.
struct WindowRig {
  explicit WindowRig(bool firstRunSheet = false)
      : store(F::State{},
              [this](F::State& state, const F::Action& action) -> Effect<F::Action> {
                if (!quiet) sent.push_back(action);
                if (isSettingsTask(action)) {
                  auto running = tasksRunning;
                  auto ended = tasksEnded;
                  return Effect<F::Action>::run([running, ended](EffectContext<F::Action>& ctx) {
                    ++*running;
                    ctx.waitUntilCancelled();
                    --*running;
                    ++*ended;
                  });
                }
                return F::reduce(state, action);
              },
              executor, services()) {
    Updater::Config config;
    config.feedUrl = "";
    config.clock = clock.record();
    updates = std::make_unique<CheckForUpdatesViewModel>(std::make_shared<Updater>(config), nullptr);
    AppView::Pages pages;
    pages.firstRunSheet = firstRunSheet;
    pages.updates = updates.get();
    pages.history.clock = clock.record();
    pages.history.appIcon = [](const std::string&) { return QIcon(); };
    SettingsWindow::Commands commands;
    commands.quit = [this] { ++quits; };
    commands.presentSettings = [this] {
      ++presents;
      window->present();
    };
    window = std::make_unique<SettingsWindow>(store.view(), std::move(pages), std::move(commands));
  }

  Dependencies services() {
    Dependencies dependencies = SettingsViewTestStore::withQuietServices({});
    RelaunchClient relaunch;
    relaunch.relaunch = [] {};
    dependencies.set(relaunch);
    return dependencies;
  }

  // A change of the root state as the application's own work would make it (not recorded).
  void apply(F::Action action) {
    quiet = true;
    store.send(std::move(action));
    quiet = false;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  template <class A>
  int count() const {
    int n = 0;
    for (const auto& action : sent) n += std::holds_alternative<A>(action);
    return n;
  }
  int settingsTasksSent() const {
    int n = 0;
    for (const auto& action : sent) n += isSettingsTask(action);
    return n;
  }

  bool present() {
    window->present();
    return QTest::qWaitForWindowExposed(window.get());
  }
  AppView& view() const { return *window->appView(); }
  QPoint rowCentre(Tab tab) const {
    QListWidget* list = view().sidebar();
    const QRect rect = list->visualItemRect(list->item(static_cast<int>(tab)));
    return list->viewport()->mapToGlobal(rect.center());
  }

  TemporaryHome home;
  SharedRegistry::Scope registry;
  TestClock clock;
  QtMainExecutor executor;
  bool quiet = false;
  std::vector<F::Action> sent;
  std::shared_ptr<std::atomic<int>> tasksRunning = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> tasksEnded = std::make_shared<std::atomic<int>>(0);
  int quits = 0;
  int presents = 0;
  Store<F::State, F::Action> store;
  std::unique_ptr<CheckForUpdatesViewModel> updates;
  std::unique_ptr<SettingsWindow> window;
};

TEST(SettingsWindow, OpensOnceAtItsFixedSizeAndComesBackAfterClosing) {
  MURLA_REQUIRE_X11();
  WindowRig rig;
  ASSERT_TRUE(rig.present());
  EXPECT_EQ(rig.window->size(), QSize(700, 700));
  EXPECT_EQ(rig.window->minimumSize(), rig.window->maximumSize());
  EXPECT_EQ(rig.window->windowTitle(), "General — Murla");
  const auto id = rig.window->winId();

  rig.window->close();
  EXPECT_FALSE(rig.window->isVisible());
  ASSERT_TRUE(rig.present());
  ASSERT_TRUE(rig.present());
  EXPECT_EQ(rig.window->winId(), id);
  int settingsWindows = 0;
  for (QWidget* window : QApplication::topLevelWidgets())
    settingsWindows += window->objectName() == "settingsWindow" && window->isVisible();
  EXPECT_EQ(settingsWindows, 1);
}

TEST(SettingsWindow, SidebarClicksSendTheTabAndArrowKeysMoveTheSelection) {
  MURLA_REQUIRE_X11();
  XTestInput mouse;
  ASSERT_TRUE(mouse.available());
  WindowRig rig;
  ASSERT_TRUE(rig.present());

  struct Row {
    Tab tab;
    const char* page;  // object name of the page shown
    const char* title;
  };
  for (const Row& row : std::vector<Row>{{Tab::about, "", "About — Murla"},
                                          {Tab::transcription, "transcriptionTab", "Transcription — Murla"},
                                          {Tab::shortcuts, "shortcutsTab", "Shortcuts — Murla"},
                                          {Tab::refine, "refineTab", "Refine — Murla"},
                                          {Tab::remappings, "transformsTab", "Transforms — Murla"},
                                          {Tab::history, "", "History — Murla"},
                                          {Tab::general, "generalTab", "General — Murla"}}) {
    SCOPED_TRACE(tabTitle(row.tab).toStdString());
    const int before = rig.count<F::setActiveTab>();
    mouse.click(rig.rowCentre(row.tab));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.view().pageTab() == row.tab; }, 5000));
    EXPECT_EQ(rig.count<F::setActiveTab>(), before + 1);
    // The page left may send on its way out (the Transforms tab clears the scratchpad's focus).
    const auto chosen = std::find_if(rig.sent.rbegin(), rig.sent.rend(),
                                     [](const F::Action& a) { return std::holds_alternative<F::setActiveTab>(a); });
    ASSERT_NE(chosen, rig.sent.rend());
    EXPECT_EQ(std::get<F::setActiveTab>(*chosen).tab, row.tab);
    EXPECT_EQ(rig.window->windowTitle(), row.title);
    EXPECT_EQ(rig.view().sidebar()->currentRow(), static_cast<int>(row.tab));
    if (*row.page) {
      EXPECT_EQ(rig.view().page()->objectName(), row.page);
    }
  }
  EXPECT_EQ(rig.count<F::binding>(), 0);

  // Keys move the selection: the binding of activeTab, not setActiveTab.
  const int clicks = rig.count<F::setActiveTab>();
  rig.view().sidebar()->setFocus();
  QTest::keyClick(rig.view().sidebar(), Qt::Key_Down);
  EXPECT_EQ(rig.store.state().activeTab, Tab::transcription);
  EXPECT_EQ(rig.view().pageTab(), Tab::transcription);
  QTest::keyClick(rig.view().sidebar(), Qt::Key_Down);
  EXPECT_EQ(rig.view().pageTab(), Tab::shortcuts);
  QTest::keyClick(rig.view().sidebar(), Qt::Key_Up);
  EXPECT_EQ(rig.view().pageTab(), Tab::transcription);
  EXPECT_EQ(rig.count<F::binding>(), 3);
  EXPECT_EQ(rig.count<F::setActiveTab>(), clicks);
  EXPECT_EQ(rig.window->windowTitle(), "Transcription — Murla");
}

TEST(SettingsWindow, PagesShowTheirOwnViewsAndAreKeptForTheNextVisit) {
  MURLA_REQUIRE_X11();
  WindowRig rig;
  ASSERT_TRUE(rig.present());
  rig.apply(F::setActiveTab{Tab::history});
  EXPECT_NE(dynamic_cast<HistoryView*>(rig.view().page()), nullptr);
  rig.apply(F::setActiveTab{Tab::about});
  auto* about = dynamic_cast<AboutView*>(rig.view().page());
  ASSERT_NE(about, nullptr);
  QPointer<QWidget> aboutPage = about;
  rig.apply(F::setActiveTab{Tab::refine});
  EXPECT_NE(dynamic_cast<RefineTabView*>(rig.view().page()), nullptr);
  ASSERT_FALSE(aboutPage.isNull());
  EXPECT_FALSE(aboutPage->isVisible());
  rig.apply(F::setActiveTab{Tab::about});
  EXPECT_EQ(rig.view().page(), aboutPage.data());
  EXPECT_TRUE(aboutPage->isVisible());
}

// The History tab's first visit finds the kept transcripts in memory: the window reads their file when it
// is built, off the GUI thread. A file that appears only after that is not what the list shows.
TEST(SettingsWindow, TheKeptTranscriptsAreReadWhenTheWindowIsBuiltNotAtTheHistoryTabsFirstVisit) {
  MURLA_REQUIRE_X11();
  WindowRig rig;
  ASSERT_TRUE(finishBackgroundJobs(std::chrono::seconds(10)));
  {
    SharedRegistry::Scope elsewhere;  // another program's copy writes the file now
    Transcript written;
    written.text = "Written after the window was built";
    Shared<TranscriptionHistory>(historyFileKey()).set({{written}});
    Storage::FileWriter::flushAll();
  }
  ASSERT_TRUE(rig.present());
  rig.apply(F::setActiveTab{Tab::history});
  auto* history = dynamic_cast<HistoryView*>(rig.view().page());
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->page(), HistoryView::Page::empty);
}

// A kept page is hidden and shown with its tab: what a page does on leaving the screen it does on each
// switch away, as it did when leaving meant being destroyed.
TEST(SettingsWindow, AKeptPageIsHiddenAndShownWithItsTab) {
  MURLA_REQUIRE_X11();
  WindowRig rig;
  ASSERT_TRUE(rig.present());
  const auto scratchpadLeft = [&] {
    return std::count_if(rig.sent.begin(), rig.sent.end(), [](const F::Action& a) {
      const auto* settings = std::get_if<F::settings>(&a);
      const auto* focused = settings ? std::get_if<SettingsFeature::setRemappingScratchpadFocused>(&settings->action)
                                     : nullptr;
      return focused && !focused->value;
    });
  };
  for (int visit = 1; visit <= 2; ++visit) {
    SCOPED_TRACE(visit);
    rig.store.send(F::setActiveTab{Tab::remappings});
    const long before = scratchpadLeft();
    rig.store.send(F::setActiveTab{Tab::general});
    EXPECT_EQ(scratchpadLeft(), before + 1);
  }
}

// A page not shown does not follow the state: it draws the latest state when it is shown again, and a
// permission change it shows rebuilds it then, not while it is hidden.
TEST(SettingsWindow, AHiddenPageCatchesUpWhenShownAgain) {
  MURLA_REQUIRE_X11();
  WindowRig rig;
  ASSERT_TRUE(rig.present());
  rig.apply(F::permissionsUpdated{S::granted, S::granted, S::granted});
  QPointer<QWidget> general = rig.view().page();
  auto* copy = general->findChild<QAbstractButton*>("copyToClipboardToggle");
  ASSERT_NE(copy, nullptr);
  const bool wasChecked = copy->isChecked();

  rig.apply(F::setActiveTab{Tab::shortcuts});
  rig.apply(F::settings{SettingsFeature::setCopyToClipboard{!wasChecked}});
  EXPECT_EQ(copy->isChecked(), wasChecked) << "the hidden page drew";
  rig.apply(F::setActiveTab{Tab::general});
  EXPECT_EQ(rig.view().page(), general.data());
  EXPECT_EQ(copy->isChecked(), !wasChecked);

  rig.apply(F::setActiveTab{Tab::shortcuts});
  rig.apply(F::permissionsUpdated{S::granted, S::denied, S::granted});
  EXPECT_FALSE(general.isNull()) << "rebuilt while hidden";
  rig.apply(F::setActiveTab{Tab::general});
  EXPECT_TRUE(general.isNull());
  auto* rebuilt = dynamic_cast<GeneralSettingsView*>(rig.view().page());
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->visibleSections().front()->objectName(), "permissionsSection");
}

TEST(SettingsWindow, PermissionReportsRebuildAPageOnlyWhenWhatItShowsChanged) {
  MURLA_REQUIRE_X11();
  WindowRig rig;
  ASSERT_TRUE(rig.present());
  rig.apply(F::permissionsUpdated{S::granted, S::denied, S::granted});
  auto* general = dynamic_cast<GeneralSettingsView*>(rig.view().page());
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(general->visibleSections().front()->objectName(), "permissionsSection");

  rig.apply(F::permissionsUpdated{S::granted, S::denied, S::granted});
  EXPECT_EQ(rig.view().page(), general);  // the same report again: the same page

  rig.apply(F::permissionsUpdated{S::granted, S::granted, S::granted});
  general = dynamic_cast<GeneralSettingsView*>(rig.view().page());
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(general->visibleSections().front()->objectName(), "generalSection");

  // The Transcription page follows the microphone status only.
  rig.apply(F::setActiveTab{Tab::transcription});
  QWidget* transcription = rig.view().page();
  rig.apply(F::permissionsUpdated{S::granted, S::denied, S::denied});
  EXPECT_EQ(rig.view().page(), transcription);
  rig.apply(F::permissionsUpdated{S::denied, S::denied, S::denied});
  EXPECT_NE(rig.view().page(), transcription);
  EXPECT_EQ(rig.view().pageTab(), Tab::transcription);
}

TEST(SettingsWindow, RestartBannerComesAboveTheContentKeepingTheTabAndSendsOneActionPerButton) {
  MURLA_REQUIRE_X11();
  XTestInput mouse;
  WindowRig rig;
  ASSERT_TRUE(rig.present());
  rig.apply(F::setActiveTab{Tab::refine});
  EXPECT_EQ(rig.view().restartBanner(), nullptr);
  const int contentTop = rig.view().sidebar()->mapTo(rig.window.get(), QPoint()).y();

  // From some permissions missing to all granted: the prompt comes up.
  rig.apply(F::permissionsUpdated{S::granted, S::denied, S::granted});
  rig.apply(F::permissionsUpdated{S::granted, S::granted, S::granted});
  ASSERT_NE(rig.view().restartBanner(), nullptr);
  QTest::qWait(0);
  EXPECT_EQ(rig.view().pageTab(), Tab::refine);
  EXPECT_EQ(rig.view().restartBanner()->mapTo(rig.window.get(), QPoint()).y(), 0);
  EXPECT_GT(rig.view().sidebar()->mapTo(rig.window.get(), QPoint()).y(), contentTop);
  ViewPalettes::saveScreenshot(*rig.window, MURLA_SCREENSHOT_DIR, "settings-window-restart-banner");

  auto* restart = rig.view().restartBanner()->findChild<QAbstractButton*>("restartNowButton");
  ASSERT_NE(restart, nullptr);
  rig.sent.clear();
  mouse.click(restart->mapToGlobal(restart->rect().center()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.sent.empty(); }, 5000));
  ASSERT_EQ(rig.sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<F::restartApp>(rig.sent[0]));

  auto* close = rig.view().restartBanner()->findChild<QAbstractButton*>("dismissRestartButton");
  ASSERT_NE(close, nullptr);
  rig.sent.clear();
  mouse.click(close->mapToGlobal(close->rect().center()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.view().restartBanner() == nullptr; }, 5000));
  ASSERT_EQ(rig.sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<F::dismissRestartPrompt>(rig.sent[0]));
  EXPECT_TRUE(QTest::qWaitFor([&] { return rig.view().sidebar()->mapTo(rig.window.get(), QPoint()).y() == contentTop; }, 5000));
}

TEST(SettingsWindow, ShowingSendsTheSettingsTaskAndHidingCancelsIt) {
  MURLA_REQUIRE_X11();
  WindowRig rig;
  EXPECT_EQ(rig.settingsTasksSent(), 0);  // built, not shown: nothing runs
  ASSERT_TRUE(rig.present());
  EXPECT_EQ(rig.settingsTasksSent(), 1);
  ASSERT_TRUE(eventually([&] { return *rig.tasksRunning == 1; }));

  rig.window->present();  // presenting a shown window starts nothing more
  EXPECT_EQ(rig.settingsTasksSent(), 1);

  rig.window->close();
  ASSERT_TRUE(eventually([&] { return *rig.tasksEnded == 1; }));
  EXPECT_EQ(*rig.tasksRunning, 0);
  EXPECT_FALSE(rig.view().isSettingsTaskRunning());

  ASSERT_TRUE(rig.present());
  EXPECT_EQ(rig.settingsTasksSent(), 2);
  ASSERT_TRUE(eventually([&] { return *rig.tasksRunning == 1; }));
  EXPECT_EQ(*rig.tasksEnded, 1);
}

TEST(SettingsWindow, ShortcutsQuitAndPresentWhileTheWindowStaysOpen) {
  MURLA_REQUIRE_X11();
  WindowRig rig;
  ASSERT_TRUE(rig.present());
  rig.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(rig.window.get()));
  QTest::keyClick(rig.window.get(), Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_TRUE(rig.window->isVisible());
  EXPECT_EQ(rig.quits, 0);
  QTest::keyClick(rig.window.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(rig.quits, 1);
}

// The key stream may end a hotkey recording before the window has seen the keys that ended it. Those
// keys were the recording's: arriving late they fire none of the window's shortcuts and start no new
// recording, and the hotkey recorded is the chord pressed.
TEST(SettingsWindow, KeysEndingAHotKeyRecordingFireNothingInTheWindow) {
  MURLA_REQUIRE_X11();
  WindowRig rig;
  ASSERT_TRUE(rig.present());
  rig.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(rig.window.get()));
  rig.apply(F::setActiveTab{Tab::shortcuts});
  auto* section = rig.view().page()->findChild<HotKeySectionView*>("hotKeySection");
  ASSERT_NE(section, nullptr);
  HotKeyChipRow* row = section->chipRow();
  const auto recordingsStarted = [&] {
    return std::count_if(rig.sent.begin(), rig.sent.end(), [](const F::Action& a) {
      const auto* settings = std::get_if<F::settings>(&a);
      return settings && std::holds_alternative<SettingsFeature::startSettingHotKey>(settings->action);
    });
  };

  struct Row {
    const char* name;
    Qt::Key key;
    bool control;
    HotKey recorded;
    bool pressedBeforeTheEnd;  // the window saw the key's press while the recording ran
  };
  const std::vector<Row> rows{
      {"Ctrl+Q seen after the end", Qt::Key_Q, true, HotKey{KeyboardKey::q, {Modifier::control}}, false},
      {"Ctrl+Q seen before the end", Qt::Key_Q, true, HotKey{KeyboardKey::q, {Modifier::control}}, true},
      {"Ctrl+, seen after the end", Qt::Key_Comma, true, HotKey{KeyboardKey::comma, {Modifier::control}}, false},
      {"Return seen after the end", Qt::Key_Return, false, HotKey{KeyboardKey::return_, {}}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !row->holdsKeyboard(); }, 5000));
    const auto started = recordingsStarted();
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isRecording() && row->hasFocus(); }, 5000));
    const Qt::KeyboardModifiers held = r.control ? Qt::ControlModifier : Qt::NoModifier;
    if (r.control) QTest::keyPress(QApplication::focusWidget(), Qt::Key_Control);
    if (r.pressedBeforeTheEnd) QTest::keyPress(QApplication::focusWidget(), r.key, held);
    rig.store.send(F::settings{SettingsFeature::keyEvent{KeyEvent{r.recorded.key, r.recorded.modifiers}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !row->isRecording(); }, 5000));
    if (!r.pressedBeforeTheEnd) QTest::keyPress(QApplication::focusWidget(), r.key, held);
    QTest::keyRelease(QApplication::focusWidget(), r.key, held);
    if (r.control) QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Control, held);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.quits, 0);
    EXPECT_EQ(rig.presents, 0);
    EXPECT_EQ(recordingsStarted(), started + 1);
    EXPECT_FALSE(row->isRecording());
    EXPECT_EQ(rig.store.state().settings.kivSettings.get().hotkey, r.recorded);
  }
  // Once the keys are up the window's shortcuts work again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !row->holdsKeyboard(); }, 5000));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(rig.quits, 1);
}

// Keyboard only, with keys coming through the X server: Tab goes from the sidebar to each hotkey chip
// through controls that show the focus (the page itself is no stop), and Space or Return on the chip
// starts its recording.
TEST(SettingsWindow, TabReachesEachHotKeyChipAndSpaceOrReturnStartsItsRecording) {
  MURLA_REQUIRE_X11();
  XTestInput input;
  ASSERT_TRUE(input.available());
  WindowRig rig;
  ASSERT_TRUE(rig.present());
  rig.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(rig.window.get()));
  struct Row {
    const char* name;
    Tab tab;
    unsigned long keysym;
    bool pasteLast;
  };
  const std::vector<Row> rows{
      {"hotkey, Space", Tab::shortcuts, XK_space, false},
      {"hotkey, Return", Tab::shortcuts, XK_Return, false},
      {"paste shortcut, Space", Tab::general, XK_space, true},
      {"paste shortcut, Return", Tab::general, XK_Return, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    rig.apply(F::setActiveTab{r.tab});
    auto* page = qobject_cast<QScrollArea*>(rig.view().page());
    ASSERT_NE(page, nullptr);
    HotKeyChipRow* chip = nullptr;
    if (r.pasteLast) chip = page->findChild<HistorySectionView*>("historySection")->shortcutRow()->chipRow();
    else chip = page->findChild<HotKeySectionView*>("hotKeySection")->chipRow();
    rig.view().sidebar()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.view().sidebar()->hasFocus(); }, 5000));
    for (int stop = 0; stop < 40 && QApplication::focusWidget() != chip; ++stop) {
      QWidget* before = QApplication::focusWidget();
      input.key(XK_Tab);
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != before; }, 5000));
      QWidget* now = QApplication::focusWidget();
      EXPECT_NE(now, page) << "the page is no control";
      EXPECT_NE(now, page->widget());
      EXPECT_TRUE(now->isVisible()) << now->metaObject()->className() << " " << now->objectName().toStdString();
    }
    ASSERT_EQ(QApplication::focusWidget(), chip);
    input.key(r.keysym);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chip->isRecording(); }, 5000));
    const auto& settings = rig.store.state().settings;
    EXPECT_EQ(settings.isSettingPasteLastTranscriptHotkey.get(), r.pasteLast);
    EXPECT_EQ(settings.isSettingHotKey.get(), !r.pasteLast);
    rig.store.send(F::settings{SettingsFeature::keyEvent{KeyEvent{KeyboardKey::escape, {}}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chip->holdsKeyboard(); }, 5000));
  }
}

TEST(SettingsWindow, WithoutTheTaskbarEntryTheWindowSkipsTaskbarAndPagerAndStaysOrdinary) {
  MURLA_REQUIRE_X11();
  WindowRig rig;
  rig.window->setShownInTaskbar(false);
  ASSERT_TRUE(rig.present());
  const auto states = X11WindowHints::netWmStates(*rig.window->windowHandle());
  EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end());
  EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_PAGER"), states.end());
  EXPECT_EQ(rig.window->windowType(), Qt::Window);

  rig.window->setShownInTaskbar(true);
  const auto after = X11WindowHints::netWmStates(*rig.window->windowHandle());
  EXPECT_EQ(std::find(after.begin(), after.end(), "_NET_WM_STATE_SKIP_TASKBAR"), after.end());
  EXPECT_EQ(std::find(after.begin(), after.end(), "_NET_WM_STATE_SKIP_PAGER"), after.end());
}

TEST(SettingsWindow, FirstRunSheetCoversSidebarAndPageUntilTheFirstRunIsCompleted) {
  MURLA_REQUIRE_X11();
  WindowRig rig(true);
  ASSERT_FALSE(rig.store.state().kivSettings.get().hasCompletedFirstRun);
  ASSERT_TRUE(rig.present());
  ASSERT_NE(rig.view().firstRunSheet(), nullptr);
  OnboardingView* sheet = rig.view().firstRunSheet()->view();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->step(), OnboardingView::Step::welcome);
  EXPECT_FALSE(rig.view().sidebar()->isEnabled());
  EXPECT_EQ(sheet->parentWidget()->parentWidget(), rig.view().sheetHost());
  // The sheet stays dark over the window in either appearance of the application.
  for (const auto& [appearance, name] : {std::pair{AppAppearance::light, "light"}, std::pair{AppAppearance::dark, "dark"}}) {
    applyAppearance(appearance);
    QCoreApplication::processEvents();
    ASSERT_EQ(appliedColorScheme(), appearance == AppAppearance::dark ? ColorScheme::dark : ColorScheme::light);
    const QImage picture = sheet->grab().toImage();
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, 6).rgb(), Color::darkBackground().rgb()) << name;
    EXPECT_TRUE(ViewPalettes::saveScreenshot(*rig.window, MURLA_SCREENSHOT_DIR, QString("settings-window-first-run-") + name));
  }
  applyAppearance(AppAppearance::light);

  // The restart banner stays above the sheet, reachable.
  rig.apply(F::permissionsUpdated{S::denied, S::granted, S::granted});
  rig.apply(F::permissionsUpdated{S::granted, S::granted, S::granted});
  ASSERT_NE(rig.view().restartBanner(), nullptr);
  EXPECT_TRUE(rig.view().restartBanner()->isEnabled());

  sheet->skipButton()->click();
  EXPECT_EQ(std::ranges::count(rig.sent, F::Action{F::onboarding{OnboardingFeature::completeFirstRun{}}}), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.view().firstRunSheet()->view() == nullptr; }, 5000));
  EXPECT_TRUE(rig.view().sidebar()->isEnabled());
}

TEST(SettingsWindow, TheOpenWindowTakesAnAppearanceChosenElsewhere) {
  MURLA_REQUIRE_X11();
  WindowRig rig;
  ASSERT_TRUE(rig.present());
  auto settings = rig.store.state().kivSettings;
  // As the tray's appearance menu writes it.
  settings.withLock([](MurlaSettings& s) { s.appAppearance = AppAppearance::dark; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.window->palette().color(QPalette::Window) == Color::darkBackground(); }, 5000));
  EXPECT_EQ(appliedColorScheme(), ColorScheme::dark);
  ViewPalettes::saveScreenshot(*rig.window, MURLA_SCREENSHOT_DIR, "settings-window-applied-dark");
  settings.withLock([](MurlaSettings& s) { s.appAppearance = AppAppearance::light; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return appliedColorScheme() == ColorScheme::light; }, 5000));
}

// The names are this file's own: a unity build compiles it in one unit with its neighbours.
namespace AppViewContrast {
// What the eye compares, measured on the window's own pixels (its grab).
// Text in rect: the colour most of the rect's top and bottom rows show is what the text sits on, and the
// pixel farthest from it is the ink. In each column the pixel farthest from the ink is what the text sits on there; the text reads
// as well as its ink against that in the column where it reads worst (a background that changes along the
// text, such as a gradient, counts where it is worst). Columns without ink do not count.
qreal textContrastIn(const QImage& shot, const QRect& rect) {
  const QRect area = rect.intersected(shot.rect());
  if (area.isEmpty()) return 1;
  std::map<QRgb, int> seen;
  for (int y : {area.top(), area.bottom()})
    for (int x = area.left(); x <= area.right(); ++x) ++seen[shot.pixel(x, y)];
  const QColor behind = QColor::fromRgb(std::ranges::max_element(seen, {}, &std::pair<const QRgb, int>::second)->first);
  QColor ink = behind;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (contrastRatio(shot.pixelColor(x, y), behind) > contrastRatio(ink, behind)) ink = shot.pixelColor(x, y);
  qreal worst = 0;
  bool inked = false;
  for (int x = area.left(); x <= area.right(); ++x) {
    QColor local = ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
      if (contrastRatio(shot.pixelColor(x, y), ink) > contrastRatio(local, ink)) local = shot.pixelColor(x, y);
    bool hasInk = false;
    for (int y = area.top(); y <= area.bottom() && !hasInk; ++y) hasInk = contrastRatio(shot.pixelColor(x, y), local) >= 1.3;
    if (!hasInk) continue;
    const qreal ratio = contrastRatio(ink, local);
    worst = inked ? std::min(worst, ratio) : ratio;
    inked = true;
  }
  return inked ? worst : 1;
}

// A control's edge halfway down its left side: the most distinct of its first three columns against what
// lies three pixels outside it.
qreal edgeContrastOf(const QImage& shot, const QRect& rect) {
  const int y = rect.center().y();
  const QColor outside = shot.pixelColor(rect.left() - 3, y);
  qreal best = 1;
  for (int x = rect.left(); x <= rect.left() + 2; ++x) best = std::max(best, contrastRatio(shot.pixelColor(x, y), outside));
  return best;
}

QLabel* labelSaying(QWidget* page, const QString& text) {
  for (QLabel* label : page->findChildren<QLabel*>())
    if (label->text() == text && label->isVisible()) return label;
  return nullptr;
}
}  // namespace AppViewContrast

// Text at 4.5:1 and control edges at 3:1 against what they sit on, in the light, dark and system
// appearances, and the sidebar's selection in the brand colour in all three; the first-run sheet, dark
// whatever the appearance, too.
TEST(SettingsWindow, TextAndControlEdgesStandOutInEveryAppearance) {
  MURLA_REQUIRE_X11();
  using namespace AppViewContrast;
  WindowRig rig(true);
  Shared<MurlaSettings>(settingsFileKey()).withLock([](MurlaSettings& s) {
    WordRemoval um;
    um.pattern = "um";
    s.wordRemovals = {um};
  });
  Shared<TranscriptionHistory>(historyFileKey()).withLock(
      [&](TranscriptionHistory& h) { h.history = {sampleTranscript(1, rig.clock.now())}; });
  ASSERT_TRUE(rig.present());
  // The pointer away from the window: nothing is drawn hovered.
  XTestInput().moveTo(QGuiApplication::primaryScreen()->geometry().bottomRight());
  rig.apply(F::permissionsUpdated{S::granted, S::granted, S::granted});
  rig.apply(F::settings{SettingsFeature::modelDownload{ModelDownloadFeature::downloadCompleted{
      std::unexpected(TranscriptionError{"HTTP", -1, "Couldn't connect to server"})}}});

  enum class Kind { text, edge };
  struct Element {
    const char* name;
    Tab tab;  // the sheet's elements: any
    Kind kind;
    // The widget and the rectangle in it that is measured (found on the page, or the window for the sheet).
    std::function<std::pair<QWidget*, QRect>(QWidget*)> find;
  };
  const auto whole = [](QWidget* widget) { return std::pair{widget, widget ? widget->rect() : QRect()}; };
  const auto named = [whole](const char* name) {
    return [whole, name](QWidget* page) { return whole(page->findChild<QWidget*>(name)); };
  };
  const auto saying = [whole](const char* text) {
    return [whole, text](QWidget* page) { return whole(labelSaying(page, text)); };
  };
  const std::vector<Element> sheetElements{
      {"onboarding step indicator", Tab::general, Kind::text, named("stepIndicator")},
  };
  const std::vector<Element> pageElements{
      {"Audio Behavior picker", Tab::general, Kind::edge, named("audioBehaviorPicker")},
      {"History size picker", Tab::general, Kind::edge, named("maxHistoryEntriesPicker")},
      {"Input Device picker", Tab::transcription, Kind::edge, named("inputDevicePicker")},
      {"\"Download Error\" text", Tab::transcription, Kind::text, named("downloadErrorLabel")},
      {"scratchpad field", Tab::remappings, Kind::edge, named("scratchpadField")},
      {"rule pattern field", Tab::remappings, Kind::edge,
       [](QWidget* page) {
         WordRuleList* list = page->findChild<WordRuleList*>("removalList");
         return std::pair<QWidget*, QRect>{list->viewport(), list->partRect(0, WordRuleList::Part::field0)};
       }},
      {"\"Scratchpad\" caption", Tab::remappings, Kind::text, saying("Scratchpad")},
      {"\"On\" column head", Tab::remappings, Kind::text, saying("On")},
      {"\"Pattern\" column head", Tab::remappings, Kind::text, saying("Pattern")},
      {"\"Delete All\"", Tab::history, Kind::text, named("deleteAllButton")},
      {"history row's date and duration", Tab::history, Kind::text,
       [](QWidget* page) {
         auto* history = dynamic_cast<HistoryView*>(page);
         const QRect row = history->list()->visualRect(history->rows()->index(0, 0));
         const Transcript& shown = history->rows()->transcript(0);
         const QRect copy = history->rowView()
                                ->buttonRect(row, shown, TranscriptView::Button::copy, history->list()->font())
                                .toAlignedRect();
         return std::pair<QWidget*, QRect>{history->list()->viewport(),
                                           QRect(QPoint(row.left(), copy.top()), QPoint(copy.left() - 14, copy.bottom()))};
       }},
      {"\"Support Murla\" on the warm gradient", Tab::about, Kind::text,
       [](QWidget* page) {
         for (auto* button : page->findChildren<StyledButton*>())
           if (button->text() == "Support Murla") return std::pair<QWidget*, QRect>{button, button->rect().adjusted(22, 3, -22, -3)};
         return std::pair<QWidget*, QRect>{nullptr, QRect()};
       }},
  };

  const auto measure = [&](const Element& element, QWidget* root, const char* appearance) {
    SCOPED_TRACE(std::string(element.name) + ", " + appearance);
    const auto [widget, rect] = element.find(root);
    ASSERT_NE(widget, nullptr);
    if (auto* scroll = dynamic_cast<QScrollArea*>(root)) scroll->ensureWidgetVisible(widget);
    QCoreApplication::processEvents();
    const QImage shot = rig.window->grab().toImage();
    const QRect inWindow(widget->mapTo(rig.window.get(), rect.topLeft()), rect.size());
    if (element.kind == Kind::text)
      EXPECT_GE(textContrastIn(shot, inWindow), 4.5);
    else
      EXPECT_GE(edgeContrastOf(shot, inWindow), 3.0);
  };
  const std::vector<std::pair<AppAppearance, const char*>> appearances{
      {AppAppearance::light, "light"}, {AppAppearance::dark, "dark"}, {AppAppearance::system, "system"}};

  for (const auto& [appearance, name] : appearances) {
    applyAppearance(appearance);
    QCoreApplication::processEvents();
    for (const Element& element : sheetElements) measure(element, rig.view().firstRunSheet()->view(), name);
  }
  rig.view().firstRunSheet()->view()->skipButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.view().firstRunSheet()->view() == nullptr; }, 5000));

  for (const auto& [appearance, name] : appearances) {
    applyAppearance(appearance);
    QCoreApplication::processEvents();
    for (const Element& element : pageElements) {
      rig.apply(F::setActiveTab{element.tab});
      measure(element, rig.view().page(), name);
    }
    // The selected tab in the sidebar is filled with the brand colour (with the light gradient the style
    // lays over a selection while the sidebar has the focus), never the style's own blue.
    QListWidget* sidebar = rig.view().sidebar();
    const QRect selected = sidebar->visualItemRect(sidebar->currentItem());
    const QImage shot = sidebar->viewport()->grab().toImage();
    const QColor fill = shot.pixelColor(selected.right() - 4, selected.center().y());
    const QColor brand = Color::brandPurple();
    EXPECT_LE(std::max({std::abs(fill.red() - brand.red()), std::abs(fill.green() - brand.green()),
                        std::abs(fill.blue() - brand.blue())}),
              24)
        << name << ": " << fill.name().toStdString();
    // Its glyph, left of the title, is drawn in the selected text's colour: it stands out 3:1 from the fill.
    const QRect glyph(selected.left() + 3, selected.top() + 3, sidebar->iconSize().width() + 4, selected.height() - 6);
    EXPECT_GE(textContrastIn(shot, glyph), 3.0) << name << ": the selected tab's glyph";
    EXPECT_TRUE(ViewPalettes::saveScreenshot(*rig.window, MURLA_SCREENSHOT_DIR, QString("settings-window-contrast-%1").arg(name)));
  }
  applyAppearance(AppAppearance::light);
}

TEST(SettingsWindow, SevenTabsInBothAppearances) {
  MURLA_REQUIRE_X11();
  WindowRig rig;
  ASSERT_TRUE(rig.present());
  // Applied as the application applies a choice, so that what follows the application's palette (the drawn
  // glyphs) is in the shots too.
  for (const auto& [appearance, scheme] : {std::pair{AppAppearance::light, "light"}, std::pair{AppAppearance::dark, "dark"}}) {
    applyAppearance(appearance);
    for (int row = 0; row < tabCount; ++row) {
      const Tab tab = static_cast<Tab>(row);
      rig.apply(F::setActiveTab{tab});
      QTest::qWait(0);
      EXPECT_TRUE(ViewPalettes::saveScreenshot(*rig.window, MURLA_SCREENSHOT_DIR,
                                               QString("settings-window-%1-%2").arg(tabTitle(tab).toLower(), scheme)));
    }
  }
  applyAppearance(AppAppearance::light);
}

}  // namespace
