// The model panel against states set by the test (banners, the fetch on showing, the flash, screenshots).
// The panel on the live transcription service and a hub on 127.0.0.1 is in ModelDownloadViewLiveTest.
#include "Murla/Features/Settings/ModelDownload/Views/ModelDownloadView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "Murla/Features/Settings/ModelDownload/Views/AutoDownloadBannerView.h"
#include "Murla/Features/Settings/ModelDownload/Views/CuratedList.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "TestSupport/PanelTestStore.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestStack.h"

// The helpers' names are this file's own: a unity build compiles it in one unit with its neighbours.
namespace ModelDownloadViewTest {
namespace {

using F = ModelDownloadFeature;

// v2 is listed as not downloaded wherever it appears here; v3 is the model selected unless a
// banner case names another.
const std::string v2 = "parakeet-tdt-0.6b-v2-coreml";
const std::string v3 = "parakeet-tdt-0.6b-v3-coreml";

// Both fields change under one lock, so a reader of the shared state doesn't meet a new flag
// beside an old error.
void setBootstrap(bool ready, std::optional<std::string> lastError) {
  Shared<ModelBootstrapState>(modelBootstrapStateKey()).withLock([&](ModelBootstrapState& b) {
    b.isModelReady = ready;
    b.lastError = std::move(lastError);
  });
  QCoreApplication::processEvents();  // followed through the event loop
}


// Members are destroyed in reverse order, so the store goes before the registry scope, and both go
// before the temporary home.
class ModelDownloadViewTest : public ::testing::Test {
 protected:
  void SetUp() override { MURLA_REQUIRE_DISPLAY(); }

  // Fields other than the two lists carry over from the store's current state. A test that steps
  // through several states therefore has to set the others itself, as the banner test does with
  // isDownloading and downloadProgress.
  F::State listed(std::vector<ModelInfo> available) {
    F::State state = store.state();
    state.availableModels = std::move(available);
    // Marked from the list assigned just above, so the two lists agree on what is on disk; with
    // the steps swapped, the marks would come from the previous list.
    state.curatedModels = CuratedModels::markDownloaded(CuratedModels::catalog(), state.availableModels);
    return state;
  }

  TemporaryHome home;
  SharedRegistry::Scope registry;
  PanelTestStore store;
};

// One view lives through all the cases, so each row also checks that the banners of the row before
// it go away again.
TEST_F(ModelDownloadViewTest, BannersFollowTheBootstrapStateAndTheList) {
  // A missing lastError and an empty one are separate inputs, though neither may show the failure
  // banner. A value in downloading sets both the flag and the fraction.
  struct Case {
    const char* name;
    bool ready;
    std::optional<std::string> lastError;
    bool anyDownloaded;
    std::optional<double> downloading;
    bool failureShown, gettingStartedShown, barShown;
    std::string selected = v3;
  };
  // The failure banner needs both a bootstrap that isn't ready and a message with text: "No space
  // left" shows it, while "" and the stale "old" on a ready bootstrap don't.
  const Case cases[] = {
      {"before the first list", true, std::nullopt, false, std::nullopt, false, true, false},
      {"a failed bootstrap without a model", false, "No space left", false, std::nullopt, true, true, false},
      {"an empty error", false, "", false, std::nullopt, false, true, false},
      {"ready with a stale error", true, "old", false, std::nullopt, false, true, false},
      {"downloading the first model", false, std::nullopt, false, 0.3, false, true, true},
      {"a model on disk", true, std::nullopt, true, std::nullopt, false, false, false},
      // The built-in recogniser transcribes without a download: nothing says recordings can't be.
      {"the built-in recogniser chosen", true, std::nullopt, false, std::nullopt, false, false, false, "apple-speech"},
      {"a model not on disk chosen", false, std::nullopt, false, std::nullopt, false, true, false, "base"},
  };
  ModelDownloadView view(store.store.view());
  view.resize(500, 700);
  view.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shared<MurlaSettings>(settingsFileKey()).withLock([&](MurlaSettings& s) { s.selectedModel = c.selected; });
    // The downloaded model is tiny while v3 stays selected, so the row "a model on disk" shows
    // that a model other than the chosen one is enough to hide the getting started banner.
    F::State state = listed(c.anyDownloaded ? std::vector<ModelInfo>{{"tiny", true}} : std::vector<ModelInfo>{});
    // Set for every row, because listed() starts from the previous state and the 0.3 of the
    // downloading row would otherwise reach the next one.
    state.isDownloading = c.downloading.has_value();
    state.downloadProgress = c.downloading.value_or(0);
    store.setState(state);
    // Comes last, since its processEvents call also delivers what the two earlier writes may have
    // queued before the banners are checked.
    setBootstrap(c.ready, c.lastError);
    EXPECT_EQ(view.failureBanner()->isVisible(), c.failureShown);
    EXPECT_EQ(view.gettingStartedBanner()->isVisible(), c.gettingStartedShown);
    const auto& banner = view.gettingStartedBanner()->banner();
    if (c.gettingStartedShown) {
      EXPECT_EQ(banner.progress.has_value(), c.barShown);
    }
    if (c.failureShown) {
      // The one row with failureShown has a message, so lastError holds a value here.
      EXPECT_EQ(view.failureBanner()->banner().subtitle, QString::fromStdString(*c.lastError));
      EXPECT_LT(view.failureBanner()->y(), view.gettingStartedBanner()->y()) << "the failure comes first";
    }
    if (c.downloading) {
      EXPECT_DOUBLE_EQ(*banner.progress, *c.downloading);
    }
  }

  // The message carries markup and begins with the view's own prefix: the tags must appear as
  // typed, and the prefix is added even though the words then stand twice.
  F::State failed = store.state();
  failed.downloadError = "Download Error <b>503</b> (127.0.0.1)";
  store.setState(failed);
  EXPECT_TRUE(view.errorLabel()->isVisible());
  EXPECT_EQ(view.errorLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(view.errorLabel()->text().toStdString(), "Download Error: Download Error <b>503</b> (127.0.0.1)");
  EXPECT_LE(view.maximumWidth(), 500);
}

// The recorded actions are counted from the start of the test, so a count that is still 1 after
// the second showing means that no new fetch was sent.
TEST_F(ModelDownloadViewTest, ShowingAsksForTheListOnlyWhileItIsEmpty) {
  ModelDownloadView view(store.store.view());
  view.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(store.count<F::fetchModels>(), 1);
  EXPECT_EQ(store.sent.size(), 1u) << "showing sends nothing else";

  // Neither model is on disk, so it is the entries in the list that stop the fetch, not a
  // download. Setting the state isn't recorded as a sent action.
  store.setState(listed({{v2, false}, {v3, false}}));
  view.hide();
  view.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(store.count<F::fetchModels>(), 1);
}

// The test moves the animation's time by hand and reads the width, so it doesn't depend on how
// fast the machine runs.
TEST_F(ModelDownloadViewTest, TheFlashPulsesThreeTimesAndSettlesAtTheNewWidth) {
  ModelDownloadView view(store.store.view());
  view.show();
  QVariantAnimation* flash = view.flashAnimation();
  struct Sample {
    int ms;
    double width;
  };
  auto sample = [&](const std::vector<Sample>& samples) {
    for (const Sample& s : samples) {
      flash->setCurrentTime(s.ms);
      EXPECT_NEAR(view.flashOutlineWidth(), s.width, 0.01) << "at " << s.ms << " ms";
    }
  };
  EXPECT_DOUBLE_EQ(view.flashOutlineWidth(), 0);
  view.setShouldFlash(true);
  // Paused so that the clock can't move the animation between setCurrentTime and the reading of
  // the width.
  flash->pause();
  // Up, down, up again: the midpoint of each ease-in-out run is half way.
  sample({{0, 0}, {250, 1.5}, {500, 3}, {750, 1.5}, {1000, 0}, {1250, 1.5}, {1500, 3}});
  view.setShouldFlash(false);
  flash->pause();
  // The same three runs of 500 ms mirrored: from 3 down to 0, up to 3 at 1000 ms, and down to rest
  // at 0 at 1500 ms.
  sample({{0, 3}, {250, 1.5}, {500, 0}, {750, 1.5}, {1000, 3}, {1500, 0}});
  // Setting the same value again restarts nothing.
  view.setShouldFlash(false);
  // The animation is still paused from the step above, so Running would mean that the repeated
  // call had started it over.
  EXPECT_NE(flash->state(), QAbstractAnimation::Running);
}

// Writes each shot in a light and a dark variant, twelve pictures in all. They are saved for
// viewing and not compared with anything; the test fails only if a window isn't exposed, the flash
// width is off or a file can't be saved.
TEST_F(ModelDownloadViewTest, Screenshots) {
  const QString folder = QStringLiteral(MURLA_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  struct Shot {
    const char* name;
    std::function<void(F::State&)> state;
    std::optional<std::string> lastError;
    bool flash;
  };
  const Shot shots[] = {
      {"collapsed", [&](F::State& s) { s = listed({{v2, false}, {v3, false}}); }, std::nullopt, false},
      {"expanded", [&](F::State& s) { s = listed({{v2, false}, {v3, false}}); s.showAllModels = true; }, std::nullopt, false},
      {"downloading-42", [&](F::State& s) {
         s = listed({{v2, false}, {v3, false}, {"tiny", false}});
         s.showAllModels = true;
         s.isDownloading = true;
         s.downloadingModelName = "tiny";
         s.downloadProgress = 0.42;
       }, std::nullopt, false},
      {"downloaded-selected", [&](F::State& s) { s = listed({{v2, false}, {v3, true}}); }, std::nullopt, false},
      {"both-banners", [&](F::State& s) { s = listed({{v2, false}, {v3, false}}); }, "No space left on device", false},
      {"flash", [&](F::State& s) { s = listed({{v2, false}, {v3, false}}); }, std::nullopt, true},
  };
  for (bool dark : {false, true}) {
    for (const Shot& shot : shots) {
      SCOPED_TRACE(shot.name);
      Shared<MurlaSettings>(settingsFileKey()).withLock([](MurlaSettings& s) { s.selectedModel = v3; });
      F::State state = store.state();
      shot.state(state);
      store.setState(state);
      // The ready flag follows from the message: "both-banners" passes false with its text, the
      // other shots pass true with none.
      setBootstrap(!shot.lastError, shot.lastError);

      // A new window for each shot. The layout hands the view to the window as its child, so the
      // view is deleted with it at the end of the pass.
      QWidget window;
      if (dark) window.setPalette(darkAppearancePalette(window.palette()));
      window.setAutoFillBackground(true);
      auto* column = new QVBoxLayout(&window);
      column->setContentsMargins(20, 20, 20, 20);
      auto* view = new ModelDownloadView(store.store.view(), false);
      column->addWidget(view);
      window.resize(540, 720);
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      if (shot.flash) {
        view->setShouldFlash(true);
        // Jumps to the end of the animation, so the picture shows the settled outline and not a
        // moment within a pulse.
        view->flashAnimation()->setCurrentTime(view->flashAnimation()->duration());
        EXPECT_DOUBLE_EQ(view->flashOutlineWidth(), ModelDownloadView::flashWidth);
      }
      QCoreApplication::processEvents();
      // For example, the last shot of the dark pass becomes model-panel-flash-dark.png.
      const QString file = folder + "/model-panel-" + shot.name + (dark ? "-dark" : "-light") + ".png";
      ASSERT_TRUE(window.grab().save(file)) << file.toStdString();
    }
  }
}

}  // namespace
}  // namespace ModelDownloadViewTest
