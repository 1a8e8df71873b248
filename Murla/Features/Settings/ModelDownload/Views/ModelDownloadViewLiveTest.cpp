// The model panel in a real window on the live transcription service, the models coming from a hub on
// 127.0.0.1 ($HF_ENDPOINT), in a temporary home; clicks and right clicks go through the X server (XTest),
// and the folder is shown by a stand-in file manager on the session bus.
#include "Murla/Features/Settings/ModelDownload/Views/ModelDownloadView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "Murla/Clients/FileViewer/FileViewer.h"
#include "Murla/Clients/Transcription/TranscriptionClient.h"
#include "Murla/Clients/Transcription/TranscriptionClientLive.h"
#include "Murla/Clients/Transcription/WhisperBackendLive.h"
#include "Murla/Features/Settings/ModelCards/ProgressRingView.h"
#include "Murla/Features/Settings/ModelDownload/Views/AutoDownloadBannerView.h"
#include "Murla/Features/Settings/ModelDownload/Views/CuratedList.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Storage/FileWriter.h"
#include "MurlaCore/Storage/StorageLocations.h"
#include "TestSupport/CapturedLog.h"
#include "TestSupport/EngineTestModels.h"
#include "TestSupport/FakeFileManager.h"
#include "TestSupport/FakeHuggingFaceHub.h"
#include "TestSupport/QtTestStack.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestFiles.h"
#include "TestSupport/XTestInput.h"  // last: Xlib macros

// The helpers' names are this file's own: a unity build compiles it in one unit with its neighbours.
namespace ModelDownloadViewLiveTest {
namespace {

using F = ModelDownloadFeature;
namespace fs = std::filesystem;

// An upper limit for the waits: they return as soon as their condition holds, so a large value
// costs time just when a test fails.
constexpr int waitMs = 30'000;
const char* repo = "ggerganov/whisper.cpp";
const std::string v2 = "parakeet-tdt-0.6b-v2-coreml";
const std::string v3 = "parakeet-tdt-0.6b-v3-coreml";

// Sets an environment variable for its own lifetime and puts back what was there. The name is kept
// as a pointer and not copied, so it must outlive the object, as a string literal does.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    // The old value is copied at once, because the text getenv returns may be changed by the
    // setenv that follows.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty means that the variable did not exist, in which case the destructor removes it instead
  // of setting it to an empty text.
  std::optional<std::string> old_;
};

// Searches the folder and everything below it. The error-code forms are used throughout, so a
// folder that does not exist gives false and not an exception.
bool anyFileNamed(const fs::path& folder, const std::string& name) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().filename() == name) return true;
  return false;
}

// Builds a store around the live transcription client and file viewer, with the fake hub as the
// source of the models. A test calls showPanel() first, then works with the mouse or the store and
// waits for the outcome, since downloads finish on their own time.
class ModelDownloadViewLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MURLA_REQUIRE_X11();
    ASSERT_TRUE(mouse.available());
    model = TestFiles::readText(EngineTestModels::whisper());
    // The three files have the same content, a real model, so that whichever is downloaded can be
    // accepted by the live backend.
    for (const char* file : {"ggml-tiny.bin", "ggml-base.bin", "ggml-small.bin"}) hub.addFile(repo, file, model);
    // Set before the live client is created, so that the hub's address is in the environment from
    // the client's first moment.
    endpoint = std::make_unique<ScopedEnvironment>("HF_ENDPOINT", hub.endpoint());
    Dependencies dependencies;
    TranscriptionClient transcription = TranscriptionClient::live(
        std::make_shared<TranscriptionClientLive>(std::make_shared<WhisperBackendLive>(), nullptr, nullptr));
    // The service counts the built-in recogniser as present even when it was built without one, as here;
    // the panel is shown as on a first run, with no model on disk.
    transcription.isModelDownloaded = [downloaded = transcription.isModelDownloaded](const std::string& name) {
      // The original function is captured by value before the member is replaced; calling the
      // member from here would call this lambda again without end.
      return name != TranscriptionModels::appleSpeech && downloaded(name);
    };
    dependencies.set(transcription);
    dependencies.set(FileViewer::live());
    store = std::make_unique<Store<F::State, F::Action>>(
        F::State{},
        [this](F::State& state, const F::Action& action) {
          // Counts the fetch requests on their way to the real reducer, the bool adding 0 or 1.
          // The reducer's result is handed back unchanged.
          fetches += std::holds_alternative<F::fetchModels>(action);
          return F::reduce(state, action);
        },
        executor, dependencies);
  }

  void TearDown() override {
    // Lets go of a transfer that a test stopped halfway, so that nothing is left waiting for the
    // hub while the rest is taken down.
    hub.release();
    // The window goes before the store because the panel in it holds a view of the store and
    // subscriptions to it.
    window.reset();
    store.reset();
  }

  // Shows the panel in a window of its own and waits for the model list.
  void showPanel() {
    window = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(window.get());
    // Adding the panel to the layout makes it a child of the window, which then owns it; view is
    // just a way to reach it.
    view = new ModelDownloadView(store->view());
    column->addWidget(view);
    // Wider than the panel's cap of 500 px, so the panel is laid out at its full width.
    window->resize(540, 760);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Nothing here asks for the models; the wait depends on the panel's own request when it is
    // shown. A failed assertion leaves this function alone, which is why the tests call it inside
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->state().availableModels.empty(); }, waitMs));
  }

  CuratedList& list() { return *view->list(); }
  ModelCardView* card(const std::string& name) { return list().card(name); }

  // Opens the card's context menu with a right click and chooses the item with the mouse.
  void choose(ModelCardView* target, const QString& text) {
    // Carries out pending layout work first, so that the position computed for the click is where
    // the card really is.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    mouse.rightClick(target->mapToGlobal(QPoint(target->width() / 3, target->height() / 2)));
    // The click travels through the X server and comes back as an event, so the menu is not open
    // yet when rightClick returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return target->openMenu() && target->openMenu()->isVisible(); }, waitMs));
    QMenu* menu = target->openMenu();
    QAction* item = nullptr;
    for (QAction* action : menu->actions())
      if (action->text() == text) item = action;
    ASSERT_NE(item, nullptr) << text.toStdString();
    // actionGeometry is relative to the menu, while the mouse needs a place on the screen.
    mouse.click(menu->mapToGlobal(menu->actionGeometry(item).center()));
    // Waits for the menu to be gone, so that the next call cannot take this one for its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !target->openMenu(); }, waitMs));
  }

  nlohmann::json settingsOnDisk() {
    // The settings file may still have writes waiting; they are brought to disk before it is read.
    Storage::FileWriter::flushAll();
    return nlohmann::json::parse(TestFiles::readText(Storage::appSupportFileURL("kiv_settings.json")));
  }

  TemporaryHome home;
  SharedRegistry::Scope registry;
  XTestInput mouse;
  FakeHuggingFaceHub hub;
  // Declared after the hub, so the variable is restored before the hub it points to is destroyed.
  std::unique_ptr<ScopedEnvironment> endpoint;
  std::string model;
  // The store uses this executor and is declared after it, so it is destroyed first.
  QtMainExecutor executor;
  int fetches = 0;
  std::unique_ptr<Store<F::State, F::Action>> store;
  std::unique_ptr<QWidget> window;
  ModelDownloadView* view = nullptr;
};

TEST_F(ModelDownloadViewLiveTest, TheRecommendedModelIsSelectedForTheOutputLanguage) {
  // The language has to be in the settings before the panel asks for the models, as the
  // recommendation under test is made from it.
  Shared<MurlaSettings>(settingsFileKey()).withLock([](MurlaSettings& s) { s.outputLanguage = "en"; });
  ASSERT_NO_FATAL_FAILURE(showPanel());
  ASSERT_TRUE(QTest::qWaitFor([&] { return card(v2) && card(v2)->card().isSelected; }, waitMs));
  EXPECT_FALSE(card(v3)->card().isSelected);
  EXPECT_EQ(card(v2)->card().badge, "BEST FOR ENGLISH");
}

TEST_F(ModelDownloadViewLiveTest, ADownloadStartedWithTheMouseShowsItsProgressThenTheCheckMark) {
  ASSERT_NO_FATAL_FAILURE(showPanel());
  // The first showing led to exactly one request; the second showing below is measured against
  // this.
  EXPECT_EQ(fetches, 1);
  ASSERT_EQ(list().cards().size(), 2u);
  // With the output language left at its default the choice is v3, in contrast to the English case
  // above.
  ASSERT_TRUE(QTest::qWaitFor([&] { return card(v3)->card().isSelected; }, waitMs));
  EXPECT_FALSE(card(v2)->card().isSelected);
  window->hide();
  window->show();
  // The panel queues its check when it is shown. Without running the event loop here, the count
  // would be compared before a second request had its chance.
  QCoreApplication::processEvents();
  EXPECT_EQ(fetches, 1) << "shown again with a list: no second fetch";

  mouse.click(list().showMoreButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return list().cards().size() == CuratedModels::catalog().size(); }, waitMs));
  EXPECT_EQ(list().showMoreButton()->text(), "Show less");

  // Stops the file after two fifths of its bytes, so the download stays at a partial progress for
  // as long as the checks need.
  hub.editFile(repo, "ggml-tiny.bin", [&](FakeHuggingFaceHub::File& f) { f.holdAfterBytes = model.size() * 2 / 5; });
  // The pointer is used until the end of the test, which relies on the card being updated in place
  // through progress, completion and selection.
  ModelCardView* tiny = card("tiny");
  mouse.click(tiny->downloadButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return store->state().isDownloading; }, waitMs));  // the click arrives through the event loop
  // The download flag alone does not show that bytes have moved; this waits until the hub has
  // really stopped in the middle of the file.
  ASSERT_TRUE(hub.waitUntilHeld());
  ASSERT_TRUE(QTest::qWaitFor([&] { return tiny->progressRing()->isVisible(); }, waitMs));
  EXPECT_TRUE(QRegularExpression("^Downloading\u2026 [0-9]{1,2}%$").match(tiny->progressRing()->toolTip()).hasMatch())
      << tiny->progressRing()->toolTip().toStdString();
  // The getting-started banner is still up, as no model is complete yet, and now carries the
  // progress too.
  EXPECT_TRUE(view->gettingStartedBanner()->banner().progress.has_value());
  hub.release();

  ASSERT_TRUE(QTest::qWaitFor([&] { return tiny->checkMark()->isVisible(); }, waitMs));
  EXPECT_FALSE(tiny->progressRing()->isVisible());
  EXPECT_TRUE(tiny->card().isSelected);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->gettingStartedBanner()->isHidden(); }, waitMs));
  // Reading the file and not the shared value shows that the selection and the finished bootstrap
  // were saved.
  const nlohmann::json settings = settingsOnDisk();
  EXPECT_EQ(settings.value("selectedModel", ""), "tiny");
  EXPECT_EQ(settings.value("hasCompletedModelBootstrap", false), true);
}

TEST_F(ModelDownloadViewLiveTest, ContextMenusCancelShowAndDelete) {
  ASSERT_NO_FATAL_FAILURE(showPanel());
  // The button and the first download are covered by the test above, so the actions are sent
  // directly here to reach the starting point quickly.
  store->send(F::toggleModelDisplay{});
  store->send(F::selectModel{"tiny"});
  store->send(F::downloadSelectedModel{});
  ASSERT_TRUE(QTest::qWaitFor([&] { return card("tiny")->checkMark()->isVisible(); }, waitMs));

  // Cancel a download the hub holds mid-file: nothing arrives even after the hub lets go, and since the user
  // asked for it, neither the panel nor the log calls it a failure.
  CapturedLog log;
  // Holding the file at half its size guarantees that there is still something to cancel when the
  // menu is used.
  hub.editFile(repo, "ggml-base.bin", [&](FakeHuggingFaceHub::File& f) { f.holdAfterBytes = model.size() / 2; });
  ModelCardView* base = card("base");
  mouse.click(base->downloadButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return store->state().isDownloading; }, waitMs));
  ASSERT_TRUE(hub.waitUntilHeld());
  ASSERT_TRUE(QTest::qWaitFor([&] { return base->progressRing()->isVisible(); }, waitMs));
  ASSERT_NO_FATAL_FAILURE(choose(base, "Cancel Download"));
  // Checked without a wait: the ring must be gone by the time the menu has closed, whether or not
  // the transfer itself has ended.
  EXPECT_FALSE(base->progressRing()->isVisible());
  hub.release();
  QTest::qWait(500);  // a completion, were one still coming, would arrive well within this
  EXPECT_FALSE(base->checkMark()->isVisible());
  EXPECT_TRUE(base->downloadButton()->isVisible());
  EXPECT_FALSE(view->failureBanner()->isVisible());
  EXPECT_FALSE(view->errorLabel()->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return log.contains("Download of model base cancelled"); }, waitMs))
      << "the download itself ends as cancelled";
  // The log was started after the first download, so these records cover the cancelled one; none
  // may be an error or worse.
  for (const LogRecord& record : log.records())
    EXPECT_LT(record.level, LogLevel::error) << record.message;

  // "Show in File Manager" shows the stored selection's folder, whichever card it is chosen on.
  FakeFileManager files;
  ASSERT_TRUE(files.isRegistered());
  ModelCardView* tiny = card("tiny");
  // The stored selection is base by now, from its download button. It shares the models folder
  // with tiny, so this step alone cannot tell whose folder was opened.
  ASSERT_NO_FATAL_FAILURE(choose(tiny, "Show in File Manager"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return files.folders().size() == 1; }, waitMs));
  EXPECT_EQ(fs::path(QUrl(files.folders().at(0)).toLocalFile().toStdString()), *Storage::modelsFolder());
  // Moves the selection to a Parakeet model, kept in another folder. The same menu on the same
  // card must now open that one, which settles the question.
  mouse.click(card(v3)->nameLabel());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shared<MurlaSettings>(settingsFileKey()).get().selectedModel == v3; }, waitMs));
  ASSERT_NO_FATAL_FAILURE(choose(tiny, "Show in File Manager"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return files.folders().size() == 2; }, waitMs));
  EXPECT_EQ(fs::path(QUrl(files.folders().at(1)).toLocalFile().toStdString()), *Storage::parakeetModelsFolder());

  // "Delete" selects the card's model and removes its files.
  ASSERT_TRUE(anyFileNamed(*Storage::modelsFolder(), "ggml-tiny.bin"));
  ASSERT_NO_FATAL_FAILURE(choose(tiny, "Delete"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return tiny->downloadButton()->isVisible(); }, waitMs));
  EXPECT_FALSE(tiny->checkMark()->isVisible());
  EXPECT_FALSE(anyFileNamed(*Storage::modelsFolder(), "ggml-tiny.bin"));
  // v3 was selected before, so this shows that deleting moved the selection and that it stays on
  // the model now gone from disk.
  EXPECT_EQ(Shared<MurlaSettings>(settingsFileKey()).get().selectedModel, "tiny");
}

TEST_F(ModelDownloadViewLiveTest, AHubErrorIsShownUnderTheListAndInTheFailureBanner) {
  ASSERT_NO_FATAL_FAILURE(showPanel());
  store->send(F::toggleModelDisplay{});
  // The list of models was fetched without trouble; the error is set for this one file, so it
  // appears when the download starts.
  hub.editFile(repo, "ggml-small.bin", [](FakeHuggingFaceHub::File& f) { f.status = 503; });
  mouse.click(card("small")->downloadButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->errorLabel()->isVisible(); }, waitMs));
  const QString text = view->errorLabel()->text();
  // The exact wording is left open. Just the panel's prefix and the host at the end are fixed, so
  // the user can see which server refused.
  EXPECT_TRUE(text.startsWith("Download Error: ")) << text.toStdString();
  EXPECT_TRUE(text.endsWith(" (127.0.0.1)")) << text.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->failureBanner()->isVisible(); }, waitMs));
  // With the prefix taken off, both places show the same message, although the label reads the
  // feature state and the banner the bootstrap state.
  EXPECT_EQ(view->failureBanner()->banner().subtitle, text.mid(QStringLiteral("Download Error: ").size()));
}

}  // namespace
}  // namespace ModelDownloadViewLiveTest
