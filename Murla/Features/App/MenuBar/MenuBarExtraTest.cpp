#include "Murla/Features/App/MenuBar/MenuBarExtra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include "Murla/Clients/Pasteboard/PasteboardClientLive.h"
#include "Murla/Features/About/CheckForUpdatesViewModel.h"
#include "Murla/Features/App/MenuBar/MenuBarMicrophoneModel.h"
#include "Murla/Features/App/Views/Appearance.h"
#include "Murla/Platform/Updater/Updater.h"
#include "TestSupport/QtTestStack.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestClock.h"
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

// Relative luminance of an sRGB colour (0 black … 1 white) and the contrast ratio of two (1 … 21).
double luminance(const QColor& color) {
  const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor meanColour(const std::vector<QColor>& pixels) {
  double r = 0, g = 0, b = 0;
  for (const auto& p : pixels) r += p.redF(), g += p.greenF(), b += p.blueF();
  const double n = static_cast<double>(std::max<std::size_t>(pixels.size(), 1));
  return QColor::fromRgbF(static_cast<float>(r / n), static_cast<float>(g / n), static_cast<float>(b / n));
}

// The icon at one size as a panel of the given colour shows it. Its outline is the outermost ring of
// opaque pixels and the ring inside that; its inside holds the glyph (light pixels: the mark's bars, the
// badge's arrow) on the dark ground of the discs.
struct IconOnPanel {
  QImage drawn;
  std::vector<QColor> outerRing, innerRing, glyph, ground;

  IconOnPanel(const QIcon& icon, int side, const QColor& panel) {
    drawn = icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(drawn.size(), QSize(side, side)) << "the icon has no drawing of its own at " << side << " px";
    QImage shown(drawn.size(), QImage::Format_ARGB32);
    shown.fill(panel);
    QPainter(&shown).drawImage(0, 0, drawn);
    const auto opaque = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < side && y < side && drawn.pixelColor(x, y).alphaF() > 0.9f;
    };
    const auto besideWhere = [](int x, int y, const auto& test) {
      return test(x - 1, y) || test(x + 1, y) || test(x, y - 1) || test(x, y + 1);
    };
    const auto outer = [&](int x, int y) { return opaque(x, y) && besideWhere(x, y, [&](int u, int v) { return !opaque(u, v); }); };
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        if (!opaque(x, y)) continue;
        const QColor pixel = shown.pixelColor(x, y);
        if (outer(x, y)) outerRing.push_back(pixel);
        else if (besideWhere(x, y, outer)) innerRing.push_back(pixel);
        else if (luminance(pixel) > 0.7) glyph.push_back(pixel);
        else if (luminance(pixel) < 0.4) ground.push_back(pixel);
      }
  }
};

// The icon reads on light and dark panels at the common tray sizes, with and without the update badge: its
// outline stands out from the panel and its glyph from the ground it is drawn on, each at least 3:1 (the
// usual minimum for a graphic to be made out).
TEST(MenuBarExtra, TheIconReadsOnLightAndDarkPanels) {
  const struct {
    const char* name;
    QColor colour;
  } panels[] = {{"white", Qt::white}, {"light grey", QColor(224, 224, 224)}, {"near-black", QColor(24, 24, 24)},
                {"dark grey", QColor(48, 48, 48)}};
  for (bool badge : {false, true}) {
    const QIcon icon = menuBarIcon(badge);
    for (int side : {16, 22, 24}) {
      for (const auto& panel : panels) {
        SCOPED_TRACE(std::string(panel.name) + " panel, " + std::to_string(side) + " px" + (badge ? ", badge" : ""));
        const IconOnPanel seen(icon, side, panel.colour);
        ASSERT_FALSE(seen.glyph.empty()) << "no glyph pixels";
        ASSERT_FALSE(seen.ground.empty());
        const double outline = std::max(contrast(meanColour(seen.outerRing), panel.colour),
                                        contrast(meanColour(seen.innerRing), panel.colour));
        EXPECT_GE(outline, 3.0);
        EXPECT_GE(contrast(meanColour(seen.glyph), meanColour(seen.ground)), 3.0);
      }
    }
  }
}

// The badge is drawn into the icon's lower right; the rest of the mark stays as it is.
TEST(MenuBarExtra, TheUpdateBadgeIsDrawnIntoTheLowerRight) {
  for (int side : {16, 22}) {
    const QImage plain = menuBarIcon(false).pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage badged = menuBarIcon(true).pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        if (plain.pixel(x, y) == badged.pixel(x, y)) continue;
        // The badge with the gap cut around it covers a little more than the lower right quarter.
        (x >= side * 0.4 && y >= side * 0.4 ? changedInside : changedOutside)++;
      }
    EXPECT_GT(changedInside, side * side / 8) << side << " px";
    EXPECT_EQ(changedOutside, 0) << side << " px";
  }
}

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
