// The refine model list in a real window on the real feature and download service, the models coming
// from a hub on 127.0.0.1, in a temporary home; clicks and right clicks go through the X server (XTest),
// and folders are shown by a stand-in file manager on the session bus.
#include "Murla/Features/Settings/RefineModelDownload/Views/RefineCuratedList.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Murla/Clients/FileViewer/FileViewer.h"
#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadClient.h"
#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadLive.h"
#include "Murla/Features/Settings/ModelCards/ProgressRingView.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Storage/StorageLocations.h"
#include "TestSupport/FakeFileManager.h"
#include "TestSupport/FakeHuggingFaceHub.h"
#include "TestSupport/QtTestStack.h"
#include "TestSupport/SettingsFile.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/XTestInput.h"  // last: Xlib macros

namespace {

using F = RefineModelDownloadFeature;
namespace fs = std::filesystem;

constexpr int waitMs = 30'000;
const std::string a = "owner/alpha-GGUF", b = "owner/beta-GGUF", c = "owner/gamma-GGUF";

std::string bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

RefineModel entry(const std::string& repo) {
  RefineModel model;
  model.displayName = repo.substr(repo.find('/') + 1);
  model.huggingFaceRepo = repo;
  model.accuracyStars = 3;
  model.speedStars = 4;
  model.storageSize = "1 MB";
  model.ggufFile = "model-Q4_K_M.gguf";
  return model;
}

class RefineCuratedListLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MURLA_REQUIRE_X11();
    MURLA_REQUIRE_SESSION_BUS();
    ASSERT_TRUE(mouse.available());
    JSON catalogue = JSON::array();
    for (const auto& repo : {a, b, c}) {
      hub.addFile(repo, "model-Q4_K_M.gguf", content);
      catalogue.push_back(entry(repo).toJSON());
    }
    std::ofstream(home.home() / "refine-models.json") << catalogue.dump();
    RefineModelDownloadLive::Config config;
    config.hub.endpoint = hub.endpoint();
    config.catalogueCandidates = {home.home() / "refine-models.json"};
    config.fileViewer = FileViewer::live();
    Dependencies dependencies;
    dependencies.set(RefineModelDownloadClient::live(std::make_shared<RefineModelDownloadLive>(config)));
    store = std::make_unique<Store<F::State, F::Action>>(
        F::State{},
        [this](F::State& state, const F::Action& action) {
          tasks += std::holds_alternative<F::task>(action);
          return F::reduce(state, action);
        },
        executor, dependencies);
  }

  void TearDown() override {
    hub.release();
    window.reset();
    store.reset();
  }

  void showList() {
    window = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(window.get());
    list = new RefineCuratedList(store->view());
    column->addWidget(list);
    column->addStretch(1);
    window->resize(540, 420);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->cards().size() == 3; }, waitMs));
  }

  ModelCardView* card(const std::string& repo) { return list->card(repo); }
  void holdDownloadsOf(const std::string& repo) {
    hub.editFile(repo, "model-Q4_K_M.gguf", [&](FakeHuggingFaceHub::File& f) { f.holdAfterBytes = content.size() * 2 / 5; });
  }

  // Presses the card's download button and waits until the feature has started that download (the press
  // arrives through the event loop).
  void startDownload(const std::string& repo) {
    mouse.click(card(repo)->downloadButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->state().reposInFlight.contains(repo); }, waitMs)) << repo;
  }

  // The titles of the card's context menu, opened with a right click; the menu is left open.
  QStringList openMenu(ModelCardView* target) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    mouse.rightClick(target->mapToGlobal(QPoint(target->width() / 3, target->height() / 2)));
    if (!QTest::qWaitFor([&] { return target->openMenu() && target->openMenu()->isVisible(); }, waitMs)) return {};
    QStringList titles;
    for (QAction* action : target->openMenu()->actions())
      if (!action->isSeparator()) titles << action->text();
    return titles;
  }

  // Opens the card's context menu with a right click and chooses the item with the mouse.
  void choose(ModelCardView* target, const QString& text) {
    ASSERT_TRUE(openMenu(target).contains(text)) << text.toStdString();
    QMenu* menu = target->openMenu();
    for (QAction* action : menu->actions())
      if (action->text() == text) mouse.click(menu->mapToGlobal(menu->actionGeometry(action).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !target->openMenu(); }, waitMs));
  }

  fs::path modelFile(const std::string& repo) {
    return *Storage::refineModelsFolder() / entry(repo).localDirectoryName() / "model-Q4_K_M.gguf";
  }

  TemporaryHome home;
  SharedRegistry::Scope registry;
  XTestInput mouse;
  FakeHuggingFaceHub hub;
  const std::string content = bytes(400'000);
  QtMainExecutor executor;
  int tasks = 0;
  std::unique_ptr<Store<F::State, F::Action>> store;
  std::unique_ptr<QWidget> window;
  RefineCuratedList* list = nullptr;
};

TEST_F(RefineCuratedListLiveTest, ADownloadFromACardShowsItsProgressThenTheCheckMark) {
  ASSERT_NO_FATAL_FAILURE(showList());
  holdDownloadsOf(a);
  ASSERT_NO_FATAL_FAILURE(startDownload(a));
  ASSERT_TRUE(hub.waitUntilHeld());
  ASSERT_TRUE(QTest::qWaitFor([&] { return card(a)->progressRing()->isVisible(); }, waitMs));
  EXPECT_FALSE(card(a)->progressRing()->isIndeterminate());
  EXPECT_TRUE(QRegularExpression("^Downloading\u2026 [0-9]{1,2}%$").match(card(a)->progressRing()->toolTip()).hasMatch())
      << card(a)->progressRing()->toolTip().toStdString();
  EXPECT_TRUE(card(a)->card().isSelected) << "the download button chooses its model";
  hub.release();

  ASSERT_TRUE(QTest::qWaitFor([&] { return card(a)->checkMark()->isVisible(); }, waitMs));
  EXPECT_FALSE(card(a)->progressRing()->isVisible());
  EXPECT_TRUE(fs::exists(modelFile(a)));
  const MurlaSettings onDisk = settingsOnDisk(*Storage::appSupportFolder());
  EXPECT_EQ(onDisk.refine.bundledModelID, a);
  EXPECT_TRUE(onDisk.hasCompletedRefineBootstrap);
}

// The feature follows only the latest download; an earlier one still running keeps a turning ring on its
// card, never a download button (the feature would refuse it) nor a cancel (which would stop the other).
TEST_F(RefineCuratedListLiveTest, ADownloadStartedWhileAnotherRunsLeavesTheEarlierCardARing) {
  ASSERT_NO_FATAL_FAILURE(showList());
  holdDownloadsOf(a);
  holdDownloadsOf(b);
  ASSERT_NO_FATAL_FAILURE(startDownload(a));
  ASSERT_TRUE(hub.waitUntilHeld());
  ASSERT_TRUE(card(b)->downloadButton()->isVisible()) << "another model's download leaves this button alone";
  ASSERT_NO_FATAL_FAILURE(startDownload(b));
  ASSERT_TRUE(hub.waitUntilHeld(std::chrono::milliseconds(waitMs), 2));
  EXPECT_EQ(store->state().downloadingRepo, b);

  EXPECT_TRUE(card(b)->progressRing()->isVisible());
  EXPECT_FALSE(card(b)->progressRing()->isIndeterminate());
  EXPECT_TRUE(card(a)->progressRing()->isVisible());
  EXPECT_TRUE(card(a)->progressRing()->isIndeterminate());
  EXPECT_EQ(card(a)->progressRing()->toolTip(), "Downloading\u2026");
  EXPECT_FALSE(card(a)->downloadButton()->isVisible());
  EXPECT_TRUE(card(b)->card().isSelected);
  EXPECT_EQ(openMenu(card(a)), QStringList{"Show in File Manager"});
  card(a)->openMenu()->close();

  // Cancelling the followed download leaves the feature idle while the earlier one still runs.
  ASSERT_NO_FATAL_FAILURE(choose(card(b), "Cancel Download"));
  EXPECT_TRUE(card(b)->downloadButton()->isVisible());
  EXPECT_FALSE(store->state().isDownloading);
  EXPECT_TRUE(card(a)->progressRing()->isVisible());
  EXPECT_FALSE(card(a)->downloadButton()->isVisible());

  hub.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return card(a)->checkMark()->isVisible(); }, waitMs));
  EXPECT_TRUE(fs::exists(modelFile(a)));
  EXPECT_FALSE(card(b)->checkMark()->isVisible());

  // The cancelled model downloads again once asked, after its cancelled download has let go of its folder.
  hub.editFile(b, "model-Q4_K_M.gguf", [](FakeHuggingFaceHub::File& f) { f.holdAfterBytes = 0; });
  mouse.click(card(b)->downloadButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return card(b)->checkMark()->isVisible(); }, waitMs));
  EXPECT_TRUE(fs::exists(modelFile(b)));
}

TEST_F(RefineCuratedListLiveTest, TheMenuCancelsShowsTheFolderAndDeletes) {
  ASSERT_NO_FATAL_FAILURE(showList());
  ASSERT_EQ(ModelCardView::menuItems(card(a)->card()).size(), 1u);
  EXPECT_EQ(ModelCardView::menuItems(card(a)->card()).front().command, ModelCardCommand::download)
      << "neither downloaded nor downloading: only the download";

  holdDownloadsOf(c);
  ASSERT_NO_FATAL_FAILURE(startDownload(c));
  ASSERT_TRUE(hub.waitUntilHeld());
  ASSERT_TRUE(QTest::qWaitFor([&] { return card(c)->progressRing()->isVisible(); }, waitMs));
  ASSERT_NO_FATAL_FAILURE(choose(card(c), "Cancel Download"));
  EXPECT_FALSE(card(c)->progressRing()->isVisible());
  EXPECT_TRUE(card(c)->downloadButton()->isVisible());
  hub.release();

  store->send(F::downloadModel{a});
  ASSERT_TRUE(QTest::qWaitFor([&] { return card(a)->checkMark()->isVisible(); }, waitMs));
  FakeFileManager files;
  ASSERT_TRUE(files.isRegistered());
  std::vector<ModelCardCommand> menu;
  for (const auto& item : ModelCardView::menuItems(card(a)->card())) menu.push_back(item.command);
  EXPECT_EQ(menu, (std::vector{ModelCardCommand::showInFileManager, ModelCardCommand::deleteModel}));
  ASSERT_NO_FATAL_FAILURE(choose(card(a), "Show in File Manager"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return files.folders().size() == 1; }, waitMs));
  EXPECT_EQ(fs::path(QUrl(files.folders().at(0)).toLocalFile().toStdString()), modelFile(a).parent_path());

  // The card gives up its check at once; the folder goes, and the disk is read again, afterwards.
  const int tasksBefore = tasks;
  ASSERT_NO_FATAL_FAILURE(choose(card(a), "Delete"));
  EXPECT_TRUE(card(a)->downloadButton()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return tasks > tasksBefore && !fs::exists(modelFile(a).parent_path()); }, waitMs));
  QCoreApplication::processEvents();
  EXPECT_TRUE(card(a)->downloadButton()->isVisible());
}

TEST_F(RefineCuratedListLiveTest, EveryShowReadsTheDiskAgain) {
  ASSERT_NO_FATAL_FAILURE(showList());
  EXPECT_EQ(tasks, 1);
  EXPECT_TRUE(card(c)->downloadButton()->isVisible());

  // A model put in place while the list is hidden shows as downloaded when it is shown again.
  window->hide();
  fs::create_directories(modelFile(c).parent_path());
  std::ofstream(modelFile(c)) << content;
  window->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return card(c)->checkMark()->isVisible(); }, waitMs));
  EXPECT_EQ(tasks, 2);
}

}  // namespace
