/*
 * Runs update checks through a real Updater and view model against a feed faked in the test, and
 * looks at the UpdateWindow that results. A test sets the feed's answer, builds a WindowRig,
 * starts a check and waits for it to end, then reads the labels, the focus and the visibility, or
 * presses a button. Child widgets are found by object name, so renaming one in the window breaks
 * the lookups here. Each test asks for a display first, and the last one also starts a window
 * manager and reads the stacking order from the X server.
 */
#include "Murla/Features/About/UpdateWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <functional>

#include "Murla/Features/About/CheckForUpdatesViewModel.h"
#include "Murla/Features/About/MarkdownView.h"
#include "Murla/Features/SharedViews/StyledButton.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/FakeUpdateFeed.h"
#include "TestSupport/FakeXdgOpen.h"
#include "TestSupport/GtkEditor.h"
#include "TestSupport/TestClock.h"
#include "TestSupport/TestStack.h"
#include "TestSupport/ViewPalettes.h"
#include "TestSupport/WindowManager.h"

namespace {

struct WindowRig {
  explicit WindowRig(const std::string& feedUrl) {
    QProcessEnvironment environment;
    // The rig's folder comes first in PATH, so a program found there wins over one of the same
    // name in /usr/bin.
    environment.insert("PATH", QString::fromStdString(xdgOpen.folder().string()) + ":/usr/bin:/bin");
    // This value comes back in the recorded opener call, which shows that the environment given to
    // LinkOpener reaches the program it starts.
    environment.insert("XDG_CACHE_HOME", "/home/user/.cache");
    Updater::Config config;
    config.feedUrl = feedUrl;
    config.currentVersion = "0.1.0";
    config.preferencesFile = std::nullopt;
    config.clock = clock.record();
    updater = std::make_shared<Updater>(config);
    auto owned = std::make_unique<UpdateWindow>(LinkOpener::live(environment));
    // The pointer is taken before ownership moves to the model; the rig only borrows the window.
    window = owned.get();
    model = std::make_unique<CheckForUpdatesViewModel>(updater, std::move(owned));
  }
  QString title() const { return window->findChild<QLabel*>("updateTitle")->text(); }
  QString message() const { return window->findChild<QLabel*>("updateMessage")->text(); }
  StyledButton* button(const char* name) const { return window->findChild<StyledButton*>(name); }
  // Keeps the event loop running while it waits, for at most 20 seconds, and returns at once when
  // no check is running.
  bool finished() const { return QTest::qWaitFor([&] { return !updater->isChecking(); }, 20'000); }

  FakeXdgOpen xdgOpen;
  TestClock clock;
  std::shared_ptr<Updater> updater;
  UpdateWindow* window;
  std::unique_ptr<CheckForUpdatesViewModel> model;
};

TEST(UpdateWindow, AFoundUpdateIsALinkToItsPageAndItsNotesLoadNothing) {
  MURLA_REQUIRE_DISPLAY();
  FakeUpdateFeed feed;
  // The notes mix what must be rendered with what must be left out: a script, an image naming a
  // local file and an image on the feed's own server. A load of the last one would show up among
  // the feed's requests.
  feed.setRelease("0.2.0",
                  "## What's new\n\n- Faster start\n- [Details](https://murla.example/0.2.0)\n\n"
                  "<script>alert(1)</script>\n\n![x](/etc/passwd) ![y](" + feed.base() + "/tracker.png)\n");
  WindowRig rig(feed.feedUrl());
  // Both passes use the same window, still open from the first one, so the second check also
  // covers reuse.
  for (const auto& [palette, name] : {std::pair{ViewPalettes::light(), "update-available-light"},
                                      std::pair{ViewPalettes::dark(), "update-available-dark"}}) {
    rig.window->setPalette(palette);
    rig.updater->checkForUpdates();
    ASSERT_TRUE(rig.finished());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window));
    EXPECT_EQ(rig.title(), "A new version of Murla is available!");
    EXPECT_EQ(rig.message(), QString("Murla 0.2.0 is available \u2014 you have 0.1.0."));
    auto* notes = rig.window->findChild<MarkdownView*>("releaseNotes");
    ASSERT_TRUE(notes && notes->isVisible());
    EXPECT_TRUE(notes->toPlainText().contains("What's new"));
    EXPECT_FALSE(notes->toPlainText().contains("alert")) << "raw HTML is left out";
    EXPECT_FALSE(notes->toPlainText().contains("##")) << "rendered, not shown as Markdown";
    // The count is never reset and grows over both passes, so only a lower bound is checked.
    EXPECT_GE(notes->refusedResourceCount(), 1) << "the images were asked for and refused";
    EXPECT_TRUE(ViewPalettes::saveScreenshot(*rig.window, MURLA_SCREENSHOT_DIR, name));
  }
  EXPECT_TRUE(rig.model->isUpdateAvailable());

  QTest::mouseClick(rig.button("openDownloadPageButton"), Qt::LeftButton);
  // The call is polled for, since it may be recorded only after the click has returned.
  ASSERT_TRUE(eventually([&] { return !rig.xdgOpen.calls().empty(); }));
  // The entry holds the opened address, a bar and the cache folder from the rig's environment.
  EXPECT_EQ(rig.xdgOpen.calls(), std::vector<std::string>{feed.base() + "/download|/home/user/.cache"});
  EXPECT_FALSE(rig.window->isVisible());
  // Two checks make two requests; a fetch of the tracker image would add a third and fail here.
  EXPECT_EQ(feed.requests(), std::vector<std::string>(2, "GET /feed.json"))
      << "the server sees the feed's requests and nothing else";
}

TEST(UpdateWindow, CancelEndsAHeldCheckWithoutAnOutcome) {
  MURLA_REQUIRE_DISPLAY();
  FakeUpdateFeed feed;
  feed.setRelease("0.2.0");
  // Set before the check starts, so that its reply cannot get through before Cancel is pressed.
  feed.holdReplies();
  WindowRig rig(feed.feedUrl());
  rig.updater->checkForUpdates();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window));
  EXPECT_EQ(rig.title(), QString("Checking for updates\u2026"));
  // Once the feed holds the request, the click below cancels a check that is really under way.
  feed.waitUntilHeld();
  EXPECT_TRUE(ViewPalettes::saveScreenshot(*rig.window, MURLA_SCREENSHOT_DIR, "update-checking-light"));
  // Cancel closes the window, and closeEvent calls the cancel function because the step is still
  // checking.
  QTest::mouseClick(rig.button("cancelButton"), Qt::LeftButton);
  EXPECT_FALSE(rig.window->isVisible());
  // Checked without waiting: the cancellation has to take effect within the click itself.
  EXPECT_FALSE(rig.updater->isChecking());
  EXPECT_TRUE(rig.model->canCheckForUpdates());
  feed.releaseReplies();
  // There is no event to wait for when nothing should happen, so the late reply gets a short time
  // to do harm.
  QTest::qWait(50);
  EXPECT_FALSE(rig.window->isVisible()) << "the held reply, arriving late, shows nothing";
  EXPECT_FALSE(rig.model->isUpdateAvailable());
}

TEST(UpdateWindow, UpToDateAndFailuresSayWhat) {
  MURLA_REQUIRE_DISPLAY();
  FakeUpdateFeed feed;
  // The feed offers the version the rig already runs, so there is nothing newer to show.
  feed.setRelease("0.1.0");
  WindowRig rig(feed.feedUrl());
  rig.updater->checkForUpdates();
  ASSERT_TRUE(rig.finished());
  EXPECT_EQ(rig.title(), QString("You\u2019re up to date!"));
  EXPECT_EQ(rig.message(), "Murla 0.1.0 is the newest version available.");
  QTest::mouseClick(rig.button("okButton"), Qt::LeftButton);
  EXPECT_FALSE(rig.window->isVisible());

  feed.setReply(404, "");
  rig.window->setPalette(ViewPalettes::dark());
  rig.updater->checkForUpdates();
  ASSERT_TRUE(rig.finished());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window));
  EXPECT_EQ(rig.title(), "Update Error");
  EXPECT_EQ(rig.message(), "The update server answered with status 404.");
  EXPECT_TRUE(ViewPalettes::saveScreenshot(*rig.window, MURLA_SCREENSHOT_DIR, "update-error-dark"));

  WindowRig noFeed("");
  // No wait here: without a feed address the error has to be on show when the call returns.
  noFeed.updater->checkForUpdates();
  EXPECT_EQ(noFeed.title(), "Update Error");
  EXPECT_EQ(noFeed.message(), Updater::noFeedMessage);
}

// The window is sized for its text, opens over the settings window, and a release without notes shows
// no empty notes box.
TEST(UpdateWindow, OpensOverTheSettingsWindowShowingAllOfItsText) {
  MURLA_REQUIRE_DISPLAY();
  QWidget settings;
  // placeOverHost looks for this name when no other Murla window is active.
  settings.setObjectName("settingsWindow");
  settings.setGeometry(600, 200, 700, 700);
  settings.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));

  FakeUpdateFeed feed;
  // Notes of nothing but spaces and line breaks count as none, because showUpdateFound looks for a
  // character outside that set.
  feed.setRelease("0.2.0", "  \n");
  WindowRig rig(feed.feedUrl());
  rig.updater->checkForUpdates();
  ASSERT_TRUE(rig.finished());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window));
  EXPECT_FALSE(rig.window->findChild<MarkdownView*>("releaseNotes")->isVisible());
  const QPoint offset = rig.window->frameGeometry().center() - settings.frameGeometry().center();
  // The length is the sum of both distances, so 15 pixels across and 20 down give 35 and pass. The
  // slack leaves room for window frames and rounding.
  EXPECT_LE(offset.manhattanLength(), 40) << "window at " << rig.window->x() << "," << rig.window->y() << " " << rig.window->width() << "x" << rig.window->height() << " settings " << settings.x() << "," << settings.y() << " " << settings.width() << "x" << settings.height();
  // Hiding the window clears its stored centre, so the next step places it afresh.
  rig.window->close();

  // A long reason, shown after the checking step had no message: every wrapped line fits.
  const std::string reason =
      "The update server could not be reached: the connection timed out after 0 ms: the name of the server "
      "could not be resolved, and the request was given up before any answer came from the other end.";
  // The steps are called on the window directly, without the updater. Checking hides the empty
  // message label, so the error must make it visible and size the window anew.
  rig.window->showCheckingForUpdates([] {});
  rig.window->showUpdaterError(reason);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window));
  // Lets pending layout and resize events finish before the label is measured.
  QApplication::processEvents();
  auto* message = rig.window->findChild<QLabel*>("updateMessage");
  ASSERT_TRUE(message->isVisible());
  // heightForWidth gives the height the wrapped text needs at the label's present width; anything
  // less would cut lines off.
  EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "the reason is cut off";
  EXPECT_TRUE(ViewPalettes::saveScreenshot(*rig.window, MURLA_SCREENSHOT_DIR, "update-error-long-light"));
}

// Every step's buttons are reached by the keyboard: the step's main button has the focus, Return presses
// the focused button and Tab moves on. The window that says the build has no update feed is one of them.
TEST(UpdateWindow, ReturnPressesTheFocusedButtonOfEveryStep) {
  MURLA_REQUIRE_DISPLAY();
  FakeUpdateFeed feed;
  // serve sets the feed's answer before the rig is built; noFeed gives the updater an empty
  // address instead.
  struct Case {
    const char* name;
    std::function<void()> serve;
    bool noFeed;
  };
  const Case cases[] = {
      {"up to date", [&] { feed.setRelease("0.1.0"); }, false},
      {"failed", [&] { feed.setReply(404, ""); }, false},
      {"no update feed", [] {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    // A new rig for each case, so no focus or step is left over from the one before.
    WindowRig rig(c.noFeed ? std::string() : feed.feedUrl());
    rig.updater->checkForUpdates();
    ASSERT_TRUE(rig.finished());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window));
    EXPECT_EQ(rig.window->focusWidget(), rig.button("okButton"));
    QTest::keyClick(rig.window->focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(rig.window->isVisible());
  }

  // A found update: the keyboard starts at "Open Download Page"; Shift+Tab goes to "Later", which Enter
  // presses.
  feed.setRelease("0.2.0", "- Faster start\n");
  WindowRig rig(feed.feedUrl());
  rig.updater->checkForUpdates();
  ASSERT_TRUE(rig.finished());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window));
  EXPECT_EQ(rig.window->focusWidget(), rig.button("openDownloadPageButton"));
  // focusWidget names the window's focus child even while the window is inactive, so the check
  // above needed no activation. Moving the focus by key is tried only once the window is active.
  rig.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(rig.window));
  // Qt reports Shift+Tab as Backtab with the Shift modifier.
  QTest::keyClick(rig.window->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(rig.window->focusWidget(), rig.button("laterButton"));
  // Enter on the number pad carries KeypadModifier, which keyPressEvent ignores when it decides
  // whether the key came without modifiers.
  QTest::keyClick(rig.window->focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_FALSE(rig.window->isVisible());
  // Gives a wrongly started opener time to record its call before the list is expected to be
  // empty.
  QTest::qWait(100);
  EXPECT_TRUE(rig.xdgOpen.calls().empty()) << "Later opens nothing";
}

// Under a window manager the window belongs to the settings window: it is marked transient for it and
// stays above it when the settings window is clicked.
TEST(UpdateWindow, StaysAboveTheSettingsWindowUnderAWindowManager) {
  MURLA_REQUIRE_DISPLAY();
  WindowManager openbox;
  ASSERT_TRUE(openbox.isReady()) << "openbox did not start";
  QWidget settings;
  settings.setObjectName("settingsWindow");
  settings.setGeometry(100, 100, 900, 700);
  // A window mapped while the manager still starts up may be left to itself: it is shown again then.
  const auto managed = [](QWidget& widget) {
    // Polls the root window's client list for up to three seconds for the widget's id, written in
    // hexadecimal as xprop prints it.
    return QTest::qWaitFor([&] {
      return programOutput("xprop", {"-root", "_NET_CLIENT_LIST"})
          .contains("0x" + QByteArray::number(qulonglong(widget.winId()), 16));
    }, 3000);
  };
  settings.show();
  if (!managed(settings)) {
    settings.hide();
    settings.show();
  }
  ASSERT_TRUE(managed(settings));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));

  FakeUpdateFeed feed;
  feed.setRelease("0.1.0");
  WindowRig rig(feed.feedUrl());
  rig.updater->checkForUpdates();
  ASSERT_TRUE(rig.finished());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window));
  const QString window = QString::number(rig.window->winId());
  const QByteArray transient = programOutput("xprop", {"-id", window, "WM_TRANSIENT_FOR"});
  // xprop prints "window id" only when the property is set, and the id at the end must be that of
  // the settings window.
  EXPECT_TRUE(transient.contains("window id") &&
              transient.trimmed().endsWith("0x" + QByteArray::number(qulonglong(settings.winId()), 16)))
      << transient.toStdString();

  // A click on the settings window, away from the update window.
  ASSERT_TRUE(ViewPalettes::xtestClick(settings.mapToGlobal(QPoint(20, settings.height() - 20))));
  // The manager lists its windows from bottom to top, so a later position means higher up. With
  // the settings window at 0 and the update window at 1 this is true.
  const auto stackedAbove = [&] {
    const QByteArray stacking = programOutput("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    // The ids follow the '#' and are separated by commas; base 16 accepts their 0x prefix.
    const QList<QByteArray> ids = stacking.mid(stacking.indexOf('#') + 1).split(',');
    qsizetype settingsAt = -1, updateAt = -1;
    for (qsizetype i = 0; i < ids.size(); ++i) {
      const qulonglong id = ids[i].trimmed().toULongLong(nullptr, 16);
      if (id == qulonglong(settings.winId())) settingsAt = i;
      if (id == qulonglong(rig.window->winId())) updateAt = i;
    }
    // A window missing from the list keeps -1, so the result is false if either one is absent.
    return settingsAt >= 0 && updateAt > settingsAt;
  };
  QTest::qWait(300);  // the manager restacks on its own time; nothing in this process says when
  EXPECT_TRUE(stackedAbove()) << programOutput("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).toStdString();
  rig.window->close();
}

}  // namespace
