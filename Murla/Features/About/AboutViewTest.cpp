/*
 * Drives a real About page with mouse and key events and checks what it shows, stores and opens.
 * Tests build their own AboutRig, which wires an updater, its window, the view model and the page
 * together. Parts of the page are looked up by object name, so a name changed in the view turns up
 * here as a null pointer. Tests that click through xtestClick ask for X11, the others for just a
 * display. Results are read from labels, files in the temporary home, recorded xdg-open calls or a
 * grabbed image.
 */
#include "Murla/Features/About/AboutView.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QTextEdit>

#include "Murla/Features/About/CheckForUpdatesView.h"
#include "Murla/Features/About/CheckForUpdatesViewModel.h"
#include "Murla/Features/About/UpdateWindow.h"
#include "Murla/Features/SharedViews/AboutLinks.h"
#include "Murla/Features/SharedViews/StyledButton.h"
#include "MurlaCore/Storage/FileWriter.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/FakeXdgOpen.h"
#include "TestSupport/QtTestStack.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestClock.h"
#include "TestSupport/TestFiles.h"
#include "TestSupport/ViewPalettes.h"

namespace {

// An About page on an updater without a feed (as a build without MURLA_UPDATE_FEED_URL), whose
// preferences live in the temporary home, in a window of its own.
struct AboutRig {
  // The version is a callable, so a test can pose as another build or as one that has no version.
  explicit AboutRig(AboutView::VersionSource version = bundleShortVersion) {
    // The fake's folder comes first, so a lookup of xdg-open finds it before one in the system
    // folders.
    environment.insert("PATH", QString::fromStdString(xdgOpen.folder().string()) + ":/usr/bin:/bin");
    // A recognisable value: the links test expects it after the "|" of each recorded call, as
    // proof that this environment reached the started program.
    environment.insert("XDG_CACHE_HOME", "/home/user/.cache");
    Updater::Config config;
    config.feedUrl = "";
    config.clock = clock.record();
    updater = std::make_shared<Updater>(config);
    auto windows = std::make_unique<UpdateWindow>(LinkOpener::live(environment));
    // Taken before the move below: the model then owns the window, and this pointer is good only
    // as long as the model lives.
    updateWindow = windows.get();
    model = std::make_unique<CheckForUpdatesViewModel>(updater, std::move(windows));
    about = std::make_unique<AboutView>(*model, LinkOpener::live(environment), nullptr, std::move(version));
    about->resize(700, 700);
  }
  // False when the window is not exposed in time, so callers assert on it before they send input.
  bool show() {
    about->show();
    return QTest::qWaitForWindowExposed(about.get());
  }
  template <class T = QWidget>
  T* child(const char* name) const {
    return about->findChild<T*>(name);
  }

  // Members are destroyed from the last to the first: the page goes before the model it refers to,
  // the model before the updater, and the temporary home last. Keep this order when adding a
  // field.
  TemporaryHome home;
  FakeXdgOpen xdgOpen;
  QProcessEnvironment environment;
  TestClock clock;
  std::shared_ptr<Updater> updater;
  UpdateWindow* updateWindow;
  std::unique_ptr<CheckForUpdatesViewModel> model;
  std::unique_ptr<AboutView> about;
};

TEST(AboutView, ShowsTheBuildsVersionOrUnknown) {
  MURLA_REQUIRE_DISPLAY();
  // Tied to the version being built, so this text has to change along with it.
  EXPECT_EQ(bundleShortVersion(), std::optional<std::string>("0.1.0"));
  struct Case {
    std::optional<std::string> version;
    const char* shown;
  };
  for (const auto& [version, shown] : {Case{"0.1.0", "0.1.0"}, Case{"1.4.2", "1.4.2"}, Case{std::nullopt, "Unknown"}}) {
    AboutRig rig([version] { return version; });
    ASSERT_TRUE(rig.show());
    EXPECT_EQ(rig.child<QLabel>("versionText")->text(), shown);
  }
  // The default source this time, to check the fixed texts next to the build's own version.
  AboutRig rig;
  EXPECT_EQ(rig.child<QLabel>("productName")->text(), "Murla");
  EXPECT_EQ(rig.child<QLabel>("makerTag")->text(), "MADE BY QUARLEN");
}

TEST(AboutView, CheckForUpdatesIsPressableWhileTheMenuItemIsDisabled) {
  MURLA_REQUIRE_DISPLAY();
  AboutRig rig;
  // The menu item shares the page's model. Without a feed the model allows no check, which
  // disables the item, but the page's button must stay enabled so that a press can explain why.
  CheckForUpdatesView item(*rig.model);
  ASSERT_TRUE(rig.show());
  EXPECT_FALSE(item.isEnabled());
  auto* button = rig.child<StyledButton>("checkForUpdatesButton");
  EXPECT_TRUE(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.updateWindow));
  EXPECT_EQ(rig.updateWindow->findChild<QLabel*>("updateMessage")->text(), Updater::noFeedMessage);
}

TEST(AboutView, AutomaticSwitchWritesTheUpdatersFileAndNotTheSettings) {
  MURLA_REQUIRE_X11();
  AboutRig rig;
  const auto settings = rig.home.appFolder() / "kiv_settings.json";
  // Known contents are put in place before the page is shown, so that a write by the page would
  // show up in the comparisons below.
  TestFiles::writeText(settings, R"({"selectedModel":"apple-speech"})");
  const std::string settingsBefore = TestFiles::readText(settings);
  const auto preferences = rig.home.home() / ".config/com.quarlen.murla/updater.json";

  ASSERT_TRUE(rig.show());
  rig.about->activateWindow();
  auto* toggle = rig.child<QCheckBox>("automaticUpdatesToggle");
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_FALSE(std::filesystem::exists(preferences)) << "showing the page writes nothing";
  rig.about->ensurePolished();
  // The click goes to a point on the screen, so the centre of the switch is mapped to global
  // coordinates, and the result is waited for through the event loop.
  ASSERT_TRUE(ViewPalettes::xtestClick(toggle->mapToGlobal(toggle->rect().center())));
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.updater->automaticallyChecksForUpdates(); }, 10'000));
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_NE(TestFiles::readText(preferences).find("\"automaticallyChecksForUpdates\":true"), std::string::npos);
  // Flushed before comparing, since a write still pending would otherwise reach the settings file
  // after the check had passed.
  Storage::FileWriter::flushAll();
  EXPECT_EQ(TestFiles::readText(settings), settingsBefore);

  // Switched off elsewhere: the page shows the updater's value when shown again.
  rig.updater->setAutomaticallyChecksForUpdates(false);
  // Hidden first because a page that is already visible would not be shown anew, and the switch is
  // expected to catch up on showing.
  rig.about->hide();
  ASSERT_TRUE(rig.show());
  EXPECT_FALSE(toggle->isChecked());
  Storage::FileWriter::flushAll();
  EXPECT_EQ(TestFiles::readText(settings), settingsBefore);
}

TEST(AboutView, LinksReachXdgOpenWithTheUsersEnvironment) {
  MURLA_REQUIRE_X11();
  AboutRig rig;
  ASSERT_TRUE(rig.show());
  auto* maker = rig.child<QAbstractButton>("makerLink");
  ASSERT_TRUE(ViewPalettes::xtestClick(maker->mapToGlobal(maker->rect().center())));
  // Waiting for the first call before the other clicks keeps the maker's link first in the
  // recorded list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.xdgOpen.calls().empty(); }, 10'000));
  QTest::mouseClick(rig.child<QAbstractButton>("supportLink"), Qt::LeftButton);
  QTest::mouseClick(rig.child<QAbstractButton>("sponsorLink"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.xdgOpen.calls().size() == 3; }, 10'000));
  // Each entry reads "address|XDG_CACHE_HOME", which checks the link and the environment together.
  EXPECT_EQ(rig.xdgOpen.calls(), (std::vector<std::string>{std::string(AboutLinks::makerWebsite) + "|/home/user/.cache",
                                                           std::string(AboutLinks::supportPage) + "|/home/user/.cache",
                                                           std::string(AboutLinks::sponsorsPage) + "|/home/user/.cache"}));
}

TEST(AboutView, ChangelogSheetClosesWithEscapeAndOpensAgain) {
  MURLA_REQUIRE_DISPLAY();
  AboutRig rig;
  ASSERT_TRUE(rig.show());
  auto* show = rig.child<StyledButton>("showChangelogButton");
  // The second round shows that closing with Escape leaves the page able to open the sheet again.
  // The sheet is fetched anew in each round, so no pointer to a closed one is used.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_FALSE(rig.about->showingChangelog());
    QTest::mouseClick(show, Qt::LeftButton);
    ASSERT_TRUE(rig.about->showingChangelog());
    QDialog* sheet = rig.about->changelogSheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->findChild<QWidget*>("changelogFailure"), nullptr) << "the built changelog resource loads";
    auto* body = sheet->findChild<QTextEdit*>("changelogBody");
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->toPlainText().contains("Changelog")) << "the sheet's title is not repeated by the file";
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(rig.about->showingChangelog());
  }
}

TEST(AboutView, ColumnStaysNarrowAndTheBackgroundFillsTheWindow) {
  MURLA_REQUIRE_DISPLAY();
  // The expected background is the palette's window colour in light mode, but the application's
  // own dark colour in dark mode.
  for (const auto& [palette, name, background] :
       {std::tuple{ViewPalettes::light(), "about-light", ViewPalettes::light().color(QPalette::Window)},
        std::tuple{ViewPalettes::dark(), "about-dark", Color::darkBackground()}}) {
    SCOPED_TRACE(name);
    AboutRig rig;
    rig.about->setPalette(palette);
    rig.about->resize(700, 720);
    ASSERT_TRUE(rig.show());
    // Saved at 700 by 720, before the window is widened for the layout checks.
    EXPECT_TRUE(ViewPalettes::saveScreenshot(*rig.about, MURLA_SCREENSHOT_DIR, name));

    rig.about->resize(1200, 700);
    // Gives the event loop time to lay out the new size before positions are read.
    QTest::qWait(20);
    QWidget* column = rig.child("aboutColumn");
    EXPECT_LE(column->width(), 540);
    const QPoint centre = column->mapTo(rig.about.get(), column->rect().center());
    // Half of the window's 1200 pixels is 600, with 10 pixels of tolerance.
    EXPECT_NEAR(centre.x(), 600, 10) << "centred";
    const QImage image = rig.about->grab().toImage();
    // These points lie outside the column: centred near 600 and at most 540 wide, it starts no
    // further left than about x = 320. The background must therefore reach both the far corners
    // and the empty side.
    for (QPoint corner : {QPoint(2, 2), QPoint(1190, 690), QPoint(30, 350)})
      EXPECT_EQ(image.pixelColor(corner).rgb(), background.rgb()) << corner.x() << "," << corner.y();
  }
}

}  // namespace
