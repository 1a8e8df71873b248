#include "Murla/Features/App/MenuBar/MenuBarExtra.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include "Murla/Clients/Pasteboard/PasteboardClientLive.h"
#include "Murla/Features/About/CheckForUpdatesViewModel.h"
#include "Murla/Features/App/MenuBar/MenuBarMicrophoneModel.h"
#include "Murla/Features/App/Views/Appearance.h"
#include "Murla/Platform/Updater/Updater.h"
#include "MurlaCore/Store/TestClock.h"
#include "TestSupport/QtTestStack.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TextTarget.h"
#include "TestSupport/Trayer.h"
#include "TestSupport/XTestInput.h"

namespace {

// The tray icon with its menu on a temporary home; the commands count their calls.
struct TrayRig {
  // trayer: where to click the icon.
  explicit TrayRig(const Trayer* trayer, PasteboardClient pasteboard = {}) : trayer(trayer) {
    RecordingClient recording;
    recording.getAvailableInputDevices = [] { return std::vector<AudioInputDevice>{{"usb-1", "USB Microphone"}}; };
    recording.getDefaultInputDeviceName = [] { return std::optional<std::string>("Built-in"); };
    microphones = std::make_unique<MenuBarMicrophoneModel>(recording);
    Updater::Config config;
    config.feedUrl = "";
    config.clock = clock.record();
    updates = std::make_unique<CheckForUpdatesViewModel>(std::make_shared<Updater>(config), nullptr);
    MenuBarMenu::Items items;
    items.pasteboard = std::move(pasteboard);
    items.microphones = microphones.get();
    items.updates = updates.get();
    items.presentSettings = [this] { ++settingsShown; };
    items.quit = [this] { ++quits; };
    extra = std::make_unique<MenuBarExtra>(std::move(items));
  }

  bool docked() const {
    const QRect at = extra->trayIcon()->geometry();
    return QSystemTrayIcon::isSystemTrayAvailable() && at.isValid() && !at.isEmpty();
  }
  // Clicks the icon through the X server; true once the menu is up.
  bool openMenu(unsigned button = 1) {
    extra->menu()->hide();
    // The panel grows around the icon after it docks; a click opens the menu once the icon has settled.
    if (!QTest::qWaitFor([&] { return trayer->panel().width() >= 16; }, 10000)) return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
      mouse.click(trayer->panel().center(), button);
      if (QTest::qWaitFor([&] { return extra->menu()->isVisible(); }, 2000)) return QTest::qWaitForWindowExposed(extra->menu());
    }
    return false;
  }
  void clickItem(const char* name) {
    QAction* action = extra->menu()->findChild<QAction*>(name);
    ASSERT_NE(action, nullptr) << name;
    mouse.click(extra->menu()->mapToGlobal(extra->menu()->actionGeometry(action).center()));
  }
  std::vector<QString> texts() const {
    std::vector<QString> found;
    for (QAction* action : extra->menu()->actions()) found.push_back(action->isSeparator() ? "-" : action->text());
    return found;
  }
  bool screenshot(const QString& name) const {
    QDir().mkpath(MURLA_SCREENSHOT_DIR);
    return QGuiApplication::primaryScreen()->grabWindow(0).save(QString(MURLA_SCREENSHOT_DIR) + "/" + name + ".png");
  }

  const Trayer* trayer;
  TemporaryHome home;
  SharedRegistry::Scope registry;
  TestClock clock;
  XTestInput mouse;
  int settingsShown = 0;
  int quits = 0;
  std::unique_ptr<MenuBarMicrophoneModel> microphones;
  std::unique_ptr<CheckForUpdatesViewModel> updates;
  std::unique_ptr<MenuBarExtra> extra;
};

TEST(MenuBarExtra, DocksInTheTrayAndItsMenuOpensByClickInItsOrder) {
  MURLA_REQUIRE_X11();
  Trayer trayer;
  ASSERT_TRUE(trayer.isRunning());
  TrayRig rig(&trayer);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.docked(); }, 10000)) << "the icon never docked";
  EXPECT_TRUE(rig.extra->trayIcon()->toolTip().isEmpty());

  for (const auto& [appearance, name] : {std::pair{AppAppearance::light, "light"}, std::pair{AppAppearance::dark, "dark"}}) {
    applyAppearance(appearance);
    ASSERT_TRUE(rig.openMenu()) << name;
    EXPECT_EQ(rig.texts(), (std::vector<QString>{"Check for Updates…", "Paste Last Transcript", "-",
                                                  "Microphone: System Default", "Appearance: System",
                                                  "-", "Settings...", "-", "Quit"}));
    EXPECT_TRUE(rig.screenshot(QString("tray-menu-%1").arg(name)));
  }

  // A right click opens the same menu; "Settings..." presents the settings and closes it.
  ASSERT_TRUE(rig.openMenu(3));
  rig.clickItem("settings");
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.settingsShown == 1; }, 5000));
  EXPECT_FALSE(rig.extra->menu()->isVisible());

  ASSERT_TRUE(rig.openMenu());
  rig.clickItem("quit");
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.quits == 1; }, 5000));
}

TEST(MenuBarExtra, ATrayStartedLaterTakesTheIconAndTheBadgeFollowsTheUpdateModel) {
  MURLA_REQUIRE_X11();
  TrayRig rig(nullptr);
  ASSERT_TRUE(QTest::qWaitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 5000));
  Trayer trayer;
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.docked(); }, 10000)) << "the icon never docked";

  EXPECT_FALSE(rig.extra->showsUpdateBadge());
  Q_EMIT rig.updates->isUpdateAvailableChanged(true);
  EXPECT_TRUE(rig.extra->showsUpdateBadge());
  Q_EMIT rig.updates->isUpdateAvailableChanged(false);
  EXPECT_FALSE(rig.extra->showsUpdateBadge());
}

TEST(MenuBarExtra, PasteLastPastesTheWholeNewestTranscriptIntoTheFocusedField) {
  MURLA_REQUIRE_X11();
  Trayer trayer;
  TextTarget field("area");  // multi-line: the line break arrives as it is
  ASSERT_TRUE(field.isReady());
  TrayRig rig(&trayer, PasteboardClientLive::live());
  // 45 user-perceived characters: letters, an ampersand, a flag and a line break.
  const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
  const QString text = "Fish & chips " + flag + "\nfor two at the harbour today!!";
  ASSERT_EQ(text.size() - 3, 45);  // the flag is one character of four UTF-16 units
  Shared<TranscriptionHistory>(historyFileKey()).withLock([&](TranscriptionHistory& h) {
    Transcript transcript;
    transcript.text = text.toStdString();
    h.history.insert(h.history.begin(), transcript);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.docked(); }, 10000));
  ASSERT_TRUE(field.takeFocus());

  ASSERT_TRUE(rig.openMenu());
  EXPECT_EQ(rig.extra->menu()->findChild<QAction*>("pasteLastTranscript")->text(),
            "Paste Last Transcript  (Fish && chips " + flag + " for two at the harbour to" + QChar(0x2026) + ")");
  rig.clickItem("pasteLastTranscript");
  EXPECT_TRUE(field.waitForText(text, 10000)) << field.text().toStdString();
}

}  // namespace
