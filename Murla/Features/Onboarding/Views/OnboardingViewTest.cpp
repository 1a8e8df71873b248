#include "Murla/Features/Onboarding/Views/OnboardingView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <limits>

#include "Murla/Features/Onboarding/Views/OnboardingSheet.h"
#include "Murla/Features/Onboarding/Views/PermissionsStep.h"
#include "Murla/Features/Onboarding/Views/RefineStep.h"
#include "Murla/Features/Onboarding/Views/WelcomeStep.h"
#include "Murla/Features/SharedViews/MurlaIndicatorView.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "MurlaCore/Storage/StorageLocations.h"
#include "TestSupport/OnboardingRig.h"
#include "TestSupport/QtTestStack.h"
#include "TestSupport/SettingsFile.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestClock.h"
#include "TestSupport/ViewPalettes.h"
// Xlib names a macro Status: the orb's statuses are named before it comes.
using OrbStatus = MurlaIndicatorView::Status;
#include "TestSupport/XTestInput.h"

namespace {

using namespace std::chrono_literals;
using F = OnboardingFeature;
using Step = OnboardingView::Step;
constexpr auto granted = PermissionStatus::granted;
constexpr auto denied = PermissionStatus::denied;
constexpr auto undetermined = PermissionStatus::notDetermined;
constexpr int kWaitMs = 20000;  // a safety limit for loaded machines; every wait returns when its condition holds

// How many pixels of the widget's picture are close to color.
int pixelsNear(QWidget* widget, const QColor& color) {
  const QImage image = widget->grab().toImage();
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
              std::abs(pixel.blue() - color.blue()) < 40)
        ++count;
    }
  return count;
}

class OnboardingViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MURLA_REQUIRE_X11();
    ASSERT_TRUE(input.available());
    QApplication::setPalette(ViewPalettes::light());
  }
  void TearDown() override { QApplication::setPalette(ViewPalettes::light()); }

  // The window shown and active, with the sheet at its first step and new pages shown at once.
  void show(OnboardingRig& rig) {
    rig.window.show();
    rig.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    ASSERT_TRUE(presented(rig));
  }
  bool presented(OnboardingRig& rig) {
    if (!QTest::qWaitFor([&] { return rig.view() != nullptr; }, kWaitMs)) return false;
    rig.view()->setStepAnimationDuration(0ms);
    return true;
  }
  bool completed() { return settings.read([](const MurlaSettings& s) { return s.hasCompletedFirstRun; }); }
  bool arrivesAt(OnboardingRig& rig, Step step) {
    return QTest::qWaitFor([&] { return rig.view() && rig.view()->step() == step; }, kWaitMs);
  }
  void click(QAbstractButton* button) {
    ASSERT_TRUE(button && button->isVisible());
    input.click(button);
  }
  void screenshot(OnboardingRig& rig, const QString& name) {
    for (bool dark : {false, true}) {
      QApplication::setPalette(dark ? ViewPalettes::dark() : ViewPalettes::light());
      QApplication::processEvents();
      // The sheet keeps its own dark background whatever the application's palette.
      const QImage sheet = rig.view()->grab().toImage();
      EXPECT_EQ(sheet.pixelColor(sheet.width() / 2, 6).rgb(), Color::darkBackground().rgb()) << name.toStdString();
      EXPECT_TRUE(ViewPalettes::saveScreenshot(rig.window, MURLA_SCREENSHOT_DIR,
                                               "onboarding-" + name + (dark ? "-dark" : "-light")));
    }
    QApplication::setPalette(ViewPalettes::light());
  }
  template <class Page>
  Page* page(OnboardingRig& rig) {
    return rig.view() ? dynamic_cast<Page*>(rig.view()->page()) : nullptr;
  }
  // Shows the window and continues to the Refine page.
  RefineStep* openRefine(OnboardingRig& rig) {
    show(rig);
    if (HasFatalFailure()) return nullptr;
    click(rig.view()->continueButton());
    click(rig.view()->continueButton());
    return arrivesAt(rig, Step::refine) ? page<RefineStep>(rig) : nullptr;
  }
  // Presses the enable button; true once the download has begun.
  bool enableAndDownload(OnboardingRig& rig, RefineStep* refine) {
    click(refine->enableButton());
    return QTest::qWaitFor([&] { return refine->progressBlock()->isVisible(); }, kWaitMs) &&
           QTest::qWaitFor([&] { return rig.services.download.started() == 1; }, kWaitMs);
  }

  TemporaryHome home;
  SharedRegistry::Scope registry;
  Shared<MurlaSettings> settings{settingsFileKey()};
  TestClock clock;
  XTestInput input;
};

// Return goes forward, Escape back (nothing on the first step), each arrival on the permissions step
// asks for a fresh check, and Return on the last step is Done: the only key that ends the first run.
TEST_F(OnboardingViewTest, KeysWalkTheStepsAndDoneEndsTheFirstRun) {
  OnboardingRig rig(clock.record());
  show(rig);
  EXPECT_EQ(rig.view()->stepIndicator()->text(), "Step 1 of 3");
  EXPECT_FALSE(rig.view()->backButton()->isVisible());
  EXPECT_TRUE(rig.view()->continueButton()->isVisible());
  EXPECT_FALSE(rig.window.contentButton->isEnabled());
  EXPECT_FALSE(rig.window.sidebar->isEnabled());
  const QString maker = WelcomeStep::makerDetail();
  EXPECT_TRUE(maker.startsWith("A free freebie from quarlen.example — a creative agency")) << maker.toStdString();
  screenshot(rig, "welcome");

  input.key(XK_Escape);
  input.key(XK_Return);
  ASSERT_TRUE(arrivesAt(rig, Step::permissions));
  EXPECT_EQ(rig.view()->stepIndicator()->text(), "Step 2 of 3");
  EXPECT_EQ(rig.count<F::checkPermissions>(), 1);
  input.key(XK_Return);
  ASSERT_TRUE(arrivesAt(rig, Step::refine));
  EXPECT_TRUE(rig.view()->doneButton()->isVisible());
  EXPECT_FALSE(rig.view()->continueButton()->isVisible());
  input.key(XK_Escape);
  ASSERT_TRUE(arrivesAt(rig, Step::permissions));
  EXPECT_EQ(rig.count<F::checkPermissions>(), 2);
  input.key(XK_Return);
  ASSERT_TRUE(arrivesAt(rig, Step::refine));
  EXPECT_EQ(rig.count<F::completeFirstRun>(), 0);
  EXPECT_FALSE(completed());

  input.key(XK_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.view() == nullptr; }, kWaitMs));
  EXPECT_EQ(rig.count<F::completeFirstRun>(), 1);
  EXPECT_TRUE(settingsOnDisk(*Storage::appSupportFolder()).hasCompletedFirstRun);
  EXPECT_TRUE(rig.window.contentButton->isEnabled());
  EXPECT_TRUE(rig.window.sidebar->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), rig.window.sidebar) << "the keyboard goes on at the window's first control";
  EXPECT_EQ(rig.count<F::requestMicrophone>() + rig.count<F::requestAccessibility>() +
                rig.count<F::requestInputMonitoring>() + rig.count<F::enableRefine>(),
            0);
}

// Skip ends the first run from every step, and asks for nothing; with the flag false again, a new sheet
// starts at the first step.
TEST_F(OnboardingViewTest, SkipEndsTheFirstRunFromEveryStep) {
  OnboardingRig rig(clock.record());
  show(rig);
  for (int step = 0; step < OnboardingView::stepCount; ++step) {
    SCOPED_TRACE(step);
    if (step > 0) {
      settings.withLock([](MurlaSettings& s) { s.hasCompletedFirstRun = false; });
      ASSERT_TRUE(presented(rig));
      EXPECT_EQ(rig.view()->stepIndicator()->text(), "Step 1 of 3");
    }
    for (int i = 0; i < step; ++i) click(rig.view()->continueButton());
    ASSERT_TRUE(arrivesAt(rig, *OnboardingView::stepFromRawValue(step)));
    click(rig.view()->skipButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.view() == nullptr; }, kWaitMs));
    EXPECT_TRUE(completed());
    EXPECT_EQ(QApplication::focusWidget(), rig.window.sidebar);
    EXPECT_EQ(rig.count<F::completeFirstRun>(), step + 1);
  }
  EXPECT_EQ(rig.count<F::requestMicrophone>() + rig.count<F::requestAccessibility>() +
                rig.count<F::requestInputMonitoring>() + rig.count<F::enableRefine>(),
            0);
  EXPECT_FALSE(settings.read([](const MurlaSettings& s) { return s.refine.isEnabled; }));
}

// Closing the window hides the sheet with it: the first run goes on, and the window comes back with the
// sheet at its step, which checks the permissions again as it comes back on screen.
TEST_F(OnboardingViewTest, ClosingTheWindowKeepsTheSheetAtItsStep) {
  OnboardingRig rig(clock.record());
  show(rig);
  click(rig.view()->continueButton());
  ASSERT_TRUE(arrivesAt(rig, Step::permissions));
  OnboardingView* sheet = rig.view();
  rig.window.close();
  QApplication::processEvents();
  EXPECT_FALSE(completed());
  EXPECT_EQ(rig.count<F::completeFirstRun>(), 0);
  const int checks = rig.count<F::checkPermissions>();
  rig.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.window));
  EXPECT_EQ(rig.view(), sheet);
  EXPECT_EQ(rig.view()->step(), Step::permissions);
  EXPECT_EQ(rig.count<F::checkPermissions>(), checks + 1);
}

// At rest on the welcome page the orb's frames repaint no other widget: it stands on the sheet's plain
// colour, clear of the page's text, above the page (before, each frame repainted the sheet, the page and the
// window's content under the cover). A page fading in still covers it.
TEST_F(OnboardingViewTest, TheWelcomeOrbAtRestRepaintsNothingElseAndFadesInWithItsPage) {
  OnboardingRig rig(clock.record());
  show(rig);
  auto* welcome = page<WelcomeStep>(rig);
  ASSERT_TRUE(welcome);
  MurlaIndicatorView* orb = welcome->orb();
  ASSERT_TRUE(QTest::qWaitFor([&] { return orb->isAnimating(); }, kWaitMs));
  QTest::qWait(200);  // the page laid out and painted
  struct PaintCounter : QObject {
    QObject* orb = nullptr;
    int others = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint && watched != orb && watched->isWidgetType()) ++others;
      return false;
    }
  } paints;
  paints.orb = orb;
  qApp->installEventFilter(&paints);
  QTest::qWait(10 * 1000 / OrbSlot::framesPerSecond);
  qApp->removeEventFilter(&paints);
  EXPECT_EQ(paints.others, 0);

  click(rig.view()->continueButton());
  ASSERT_TRUE(arrivesAt(rig, Step::permissions));
  rig.view()->setStepAnimationDuration(60s);  // the fade stays near its start while we look
  click(rig.view()->backButton());
  ASSERT_TRUE(arrivesAt(rig, Step::welcome));
  QTest::qWait(100);
  MurlaIndicatorView* back = page<WelcomeStep>(rig)->orb();
  const QImage sheet = rig.view()->grab().toImage();
  const QColor centre = sheet.pixelColor(back->mapTo(rig.view(), back->rect().center()));
  const QColor plain = Color::darkBackground();
  EXPECT_LT(std::abs(centre.red() - plain.red()) + std::abs(centre.green() - plain.green()) +
                std::abs(centre.blue() - plain.blue()),
            12)
      << "the orb shows through the fade: " << centre.name().toStdString();
}

// Rows granted, denied and not decided; Grant asks once and shows one help; rows follow the next check.
TEST_F(OnboardingViewTest, PermissionRowsFollowTheStatusesAndGrantAsksOnce) {
  OnboardingRig rig(clock.record());
  rig.services.setStatuses(granted, denied, undetermined);
  show(rig);
  click(rig.view()->continueButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.store.state().microphonePermission == granted; }, kWaitMs));
  auto* permissions = page<PermissionsStep>(rig);
  ASSERT_TRUE(permissions);
  QApplication::processEvents();
  struct Row {
    PermissionKind kind;
    bool granted;
    QColor badge;
  };
  for (const Row& row : {Row{PermissionKind::microphone, true, Color::brandGreen()},
                         Row{PermissionKind::accessibility, false, Color::brandPurple()},
                         Row{PermissionKind::inputMonitoring, false, QColor()}}) {
    SCOPED_TRACE(static_cast<int>(row.kind));
    EXPECT_EQ(permissions->grantedLabel(row.kind)->isVisible(), row.granted);
    EXPECT_EQ(permissions->grantButton(row.kind)->isVisible(), !row.granted);
    for (const QColor& mark : {Color::brandGreen(), Color::brandPurple()})
      EXPECT_EQ(pixelsNear(permissions->badge(row.kind), mark) > 4, mark == row.badge);
  }
  screenshot(rig, "permissions");

  click(permissions->grantButton(PermissionKind::accessibility));
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.services.accessibilityRequests == 1; }, kWaitMs));
  click(permissions->grantButton(PermissionKind::inputMonitoring));
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.services.inputMonitoringRequests == 1; }, kWaitMs));
  EXPECT_EQ(rig.services.accessibilityHelp, 1);    // the coaching panel, and nothing on top of it
  EXPECT_EQ(rig.services.inputMonitoringHelp, 1);  // our help for this desktop
  EXPECT_EQ(rig.services.microphoneHelp, 0);
  // Pressing Grant changes nothing by itself; the next check does.
  EXPECT_TRUE(permissions->grantButton(PermissionKind::accessibility)->isVisible());
  rig.services.setStatuses(granted, granted, granted);
  clock.advance(1s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return permissions->grantedLabel(PermissionKind::inputMonitoring)->isVisible(); },
                              kWaitMs));
  EXPECT_FALSE(permissions->grantButton(PermissionKind::accessibility)->isVisible());
  screenshot(rig, "permissions-granted");
}

// The Refine page before, during and after the default model's download: the button turns Refine on
// and starts the download, whose progress shows until it ends.
TEST_F(OnboardingViewTest, RefinePageBeforeDuringAndAfterTheDownload) {
  OnboardingRig rig(clock.record());
  auto* refine = openRefine(rig);
  ASSERT_TRUE(refine);
  EXPECT_TRUE(refine->enableButton()->isVisible());
  EXPECT_FALSE(refine->enabledLabel()->isVisible());
  EXPECT_FALSE(refine->progressBlock()->isVisible());
  EXPECT_FALSE(refine->errorText()->isVisible());
  EXPECT_EQ(refine->orb()->status(), OrbStatus::idle);
  screenshot(rig, "refine-before");

  ASSERT_TRUE(enableAndDownload(rig, refine));
  EXPECT_TRUE(settings.read([](const MurlaSettings& s) { return s.refine.isEnabled; }));
  EXPECT_TRUE(refine->enabledLabel()->isVisible());
  EXPECT_FALSE(refine->enableButton()->isVisible());
  EXPECT_EQ(refine->orb()->status(), OrbStatus::refining);
  rig.services.download.report(0.29);
  ASSERT_TRUE(QTest::qWaitFor([&] { return refine->progressText()->text() == "Downloading… 29%"; }, kWaitMs));
  EXPECT_NEAR(refine->progressFraction(), 0.29, 1e-9);
  screenshot(rig, "refine-during");

  rig.services.download.finish();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !refine->progressBlock()->isVisible(); }, kWaitMs));
  EXPECT_TRUE(refine->enabledLabel()->isVisible());
  EXPECT_FALSE(refine->errorText()->isVisible());
  screenshot(rig, "refine-after");
  EXPECT_EQ(rig.count<F::completeFirstRun>(), 0);
}

// Offline, the usual case here: the page says why the download failed.
TEST_F(OnboardingViewTest, AFailedDownloadShowsItsReasonUnderTheModelCard) {
  OnboardingRig rig(clock.record());
  auto* refine = openRefine(rig);
  ASSERT_TRUE(refine);
  ASSERT_TRUE(enableAndDownload(rig, refine));
  rig.services.download.finish("Could not reach huggingface.co");
  ASSERT_TRUE(QTest::qWaitFor([&] { return refine->errorText()->isVisible(); }, kWaitMs));
  EXPECT_EQ(refine->errorText()->text(), "Could not reach huggingface.co");
  EXPECT_FALSE(refine->progressBlock()->isVisible());
  EXPECT_TRUE(refine->enabledLabel()->isVisible());
  screenshot(rig, "refine-failed");
}

// Refine turned on before the page came (in the settings, or by an earlier visit): no button, the
// refining orb at once.
TEST(OnboardingRefineStepTest, RefineAlreadyOnShowsEnabledAtOnce) {
  TemporaryHome home;
  SharedRegistry::Scope registry;
  Shared<MurlaSettings>(settingsFileKey()).withLock([](MurlaSettings& s) { s.refine.isEnabled = true; });
  QtMainExecutor executor;
  Store<F::State, F::Action> store(F::State{}, [](F::State&, const F::Action&) { return Effect<F::Action>::none(); },
                                   executor);
  RefineStep refine(store.view());
  EXPECT_TRUE(refine.enableButton()->isHidden());
  EXPECT_FALSE(refine.enabledLabel()->isHidden());
  EXPECT_TRUE(refine.progressBlock()->isHidden());
  EXPECT_EQ(refine.orb()->status(), OrbStatus::refining);
}

// The percentage is never rounded up, keeps exact hundredths, and reads nothing done for a value that
// is no number; the bar agrees.
TEST(OnboardingPercentTest, DownloadProgressAsTextAndBar) {
  struct Row {
    double progress;
    const char* text;
    double bar;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), infinity = std::numeric_limits<double>::infinity();
  for (const Row& row : {Row{0, "Downloading… 0%", 0}, Row{0.29, "Downloading… 29%", 0.29},
                         Row{0.5, "Downloading… 50%", 0.5}, Row{0.996, "Downloading… 99%", 0.996},
                         Row{1, "Downloading… 100%", 1}, Row{nan, "Downloading… 0%", 0},
                         Row{infinity, "Downloading… 0%", 0}, Row{-infinity, "Downloading… 0%", 0}}) {
    SCOPED_TRACE(row.progress);
    TemporaryHome home;
    SharedRegistry::Scope registry;
    F::State state;
    state.isRefineModelDownloading = true;
    state.refineModelDownloadProgress = row.progress;
    QtMainExecutor executor;
    Store<F::State, F::Action> store(std::move(state), [](F::State&, const F::Action&) { return Effect<F::Action>::none(); },
                                     executor);
    RefineStep refine(store.view());
    EXPECT_EQ(refine.progressText()->text().toStdString(), row.text);
    EXPECT_DOUBLE_EQ(refine.progressFraction(), row.bar);
  }
}

}  // namespace
