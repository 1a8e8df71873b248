/*
 * Checks the list against a test store: states are pushed in with setState(), and the actions the
 * list sends back are read from store.sent. The tests cover both directions, from state and
 * settings to what the cards show, and from clicks and menu choices to the exact sequence of
 * actions. The selection takes a separate path, because the list reads it from the shared settings
 * and not from a field of the pushed state. Work the list puts off to the event loop, such as its
 * task action on being shown, needs processEvents() or a wait before it can be checked. The last
 * test draws the card states into image files.
 */
#include "Murla/Features/Settings/RefineModelDownload/Views/RefineCuratedList.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "Murla/Features/Settings/ModelCards/ProgressRingView.h"
#include "TestSupport/ModelCardMenu.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestStack.h"
#include "TestSupport/ViewPalettes.h"
#include "TestSupport/ViewTestStore.h"

namespace {

using F = RefineModelDownloadFeature;
using Command = ModelCardCommand;
using TestStore = ViewTestStore<F, F::ensureBootstrap>;

// The display name comes from the part after the slash, so "owner/a-GGUF" becomes "Model a-GGUF".
// Without a slash, find() gives npos, npos + 1 wraps to 0 and the whole string is used. Badge and
// summary stay unset unless given, which lets a test check that their absence reaches the card.
RefineModel model(const std::string& repo, std::optional<std::string> badge = std::nullopt,
                  std::optional<std::string> summary = std::nullopt) {
  RefineModel m;
  m.displayName = "Model " + repo.substr(repo.find('/') + 1);
  m.huggingFaceRepo = repo;
  m.accuracyStars = 3;
  m.speedStars = 4;
  m.storageSize = "940 MB";
  m.badge = std::move(badge);
  m.summary = std::move(summary);
  return m;
}

class RefineCuratedListTest : public ::testing::Test {
 protected:
  void SetUp() override { MURLA_REQUIRE_DISPLAY(); }

  // Writes the selection where the list looks for it, so a card can change here without any
  // setState().
  void select(const std::string& repo) {
    Shared<MurlaSettings>(settingsFileKey()).withLock([&](MurlaSettings& s) { s.refine.bundledModelID = repo; });
    QCoreApplication::processEvents();  // the settings are followed through the event loop
  }
  // Copies the actions sent from index from onwards. A test notes store.sent.size() before a
  // click: if 3 actions were sent by then, from is 3 and the result starts with the fourth. It is
  // empty if nothing was sent since; from must not exceed the current size.
  std::vector<F::Action> sentSince(std::size_t from) const {
    return std::vector<F::Action>(store.sent.begin() + static_cast<std::ptrdiff_t>(from), store.sent.end());
  }

  // Members are built from the top down and destroyed in reverse, so the temporary home and the
  // registry exist before the store and outlive it.
  TemporaryHome home;
  SharedRegistry::Scope registry;
  TestStore store;
};

// What a card shows for each combination of the feature's download fields, including a download started
// before the one the feature follows, which is still running (in reposInFlight only).
TEST_F(RefineCuratedListTest, EachDownloadStateShowsOneStatusAndItsMenu) {
  // One row of the table: the first four flags build the state, the rest is what the card must
  // show. The flag following has an effect only together with featureDownloading, as it picks
  // which repository becomes downloadingRepo.
  struct Case {
    const char* name;
    bool following, downloaded, inFlight, featureDownloading;
    const char* status;  // "button", "ring", "turning", "check"
    std::vector<Command> menu;
    const char* toolTip;
  };
  const Case cases[] = {
      {"idle", false, false, false, false, "button", {Command::download}, "Download"},
      {"another model downloads", false, false, false, true, "button", {Command::download}, "Download"},
      {"downloading", true, false, true, true, "ring", {Command::cancelDownload, Command::showInFileManager},
       "Downloading\u2026 42%"},
      {"downloading again", true, true, true, true, "ring",
       {Command::cancelDownload, Command::showInFileManager, Command::deleteModel}, "Downloading\u2026 42%"},
      {"downloaded", false, true, false, false, "check", {Command::showInFileManager, Command::deleteModel},
       "Downloaded"},
      {"earlier download beside a newer one", false, false, true, true, "turning", {Command::showInFileManager},
       "Downloading\u2026"},
      {"earlier download after the newer one ended", false, false, true, false, "turning",
       {Command::showInFileManager}, "Downloading\u2026"},
      {"earlier download of a model on disk", false, true, true, true, "turning",
       {Command::showInFileManager, Command::deleteModel}, "Downloading\u2026"},
  };
  const std::string repo = "owner/a-GGUF";
  // One list goes through all the cases, so each row also checks that the card leaves the previous
  // row's status behind. It has to be shown, because isVisible() is false for the children of a
  // hidden widget.
  RefineCuratedList list(store.store.view());
  list.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    F::State state;
    state.models = {model(repo), model("owner/other-GGUF")};
    if (c.downloaded) state.downloadedRepos = {repo};
    if (c.featureDownloading) {
      state.isDownloading = true;
      state.downloadingRepo = c.following ? repo : "owner/other-GGUF";
      state.activeDownloadID = F::DownloadID{7};
      // The followed repository counts as in flight too. In "another model downloads" the set
      // holds just the other model, so this card stays idle; in "earlier download beside a newer
      // one" it holds both, and this card turns without a percentage.
      state.reposInFlight.insert(*state.downloadingRepo);
    }
    if (c.inFlight) state.reposInFlight.insert(repo);
    // Set in every case, so a card that is not followed must ignore it. The expected "42%" shows
    // that 42.7 is cut down to a whole number and not rounded to 43.
    state.downloadProgress = 0.427;
    store.setState(state);

    ModelCardView* card = list.card(repo);
    ASSERT_NE(card, nullptr);
    // Reduces the card to one word, taking the first visible control in this order. No row expects
    // "none", so a card without any status fails the comparison.
    const std::string status = card->downloadButton()->isVisible()  ? "button"
                               : card->checkMark()->isVisible()     ? "check"
                               : !card->progressRing()->isVisible() ? "none"
                               : card->progressRing()->isIndeterminate() ? "turning"
                                                                         : "ring";
    EXPECT_EQ(status, c.status);
    // The casts give the branches the common type QWidget*, so one pointer can serve for the
    // tooltip check.
    QWidget* shown = status == "button" ? static_cast<QWidget*>(card->downloadButton())
                     : status == "check" ? static_cast<QWidget*>(card->checkMark())
                                         : card->progressRing();
    EXPECT_EQ(shown->toolTip().toStdString(), c.toolTip);
    std::vector<Command> menu;
    for (const auto& item : ModelCardView::menuItems(card->card())) menu.push_back(item.command);
    EXPECT_EQ(menu, c.menu);
  }
}

TEST_F(RefineCuratedListTest, EachControlSendsItsActionsInOrder) {
  const std::string a = "owner/a-GGUF", b = "owner/b-GGUF";
  RefineCuratedList list(store.store.view());
  // A fixed size and the wait for exposure come before the clicks, which are sent to positions
  // inside the card widgets.
  list.resize(520, 300);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  F::State state;
  state.models = {model(a), model(b)};
  state.downloadedRepos = {a};
  store.setState(state);

  // Taken after the list was shown and the state set, so actions sent by then are not counted.
  // Comparing the whole vector makes an extra, missing or reordered action fail.
  std::size_t from = store.sent.size();
  QTest::mouseClick(list.card(a), Qt::LeftButton, {}, QPoint(30, 10));
  EXPECT_EQ(sentSince(from), (std::vector<F::Action>{F::selectModel{a}}));

  from = store.sent.size();
  QTest::mouseClick(list.card(b)->downloadButton(), Qt::LeftButton);
  EXPECT_EQ(sentSince(from), (std::vector<F::Action>{F::selectModel{b}, F::downloadModel{b}}));

  from = store.sent.size();
  chooseFromCardMenu(list.card(a), "Show in File Manager");
  EXPECT_EQ(sentSince(from), (std::vector<F::Action>{F::revealInFinder{a}})) << "the card is not selected first";

  from = store.sent.size();
  chooseFromCardMenu(list.card(a), "Delete");
  EXPECT_EQ(sentSince(from), (std::vector<F::Action>{F::deleteModel{a}}));

  // The menu offers "Cancel Download" just for the followed download, so isDownloading and
  // downloadingRepo must both point to b; being in reposInFlight would not be enough.
  state.isDownloading = true;
  state.downloadingRepo = b;
  state.activeDownloadID = F::DownloadID{1};
  state.reposInFlight = {b};
  store.setState(state);
  from = store.sent.size();
  chooseFromCardMenu(list.card(b), "Cancel Download");
  EXPECT_EQ(sentSince(from), (std::vector<F::Action>{F::cancelDownload{}}));

  // While b downloads, a's download button (once a is gone from disk) still works: nothing is disabled.
  state.downloadedRepos.clear();
  store.setState(state);
  from = store.sent.size();
  QTest::mouseClick(list.card(a)->downloadButton(), Qt::LeftButton);
  EXPECT_EQ(sentSince(from), (std::vector<F::Action>{F::selectModel{a}, F::downloadModel{a}}));
}

TEST_F(RefineCuratedListTest, EveryShowAsksForTheCatalogueAgain) {
  RefineCuratedList list(store.store.view());
  list.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(store.count<F::task>(), 1);
  F::State state;
  // From here on the catalogue is no longer empty, which proves that the list does not ask merely
  // because it has nothing to show.
  state.models = {model("owner/a-GGUF")};
  store.setState(state);
  for (int shown = 2; shown <= 3; ++shown) {
    // Hiding comes first because show() on a visible widget causes no new show event. The action
    // is queued, so it is counted after processEvents().
    list.hide();
    list.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(store.count<F::task>(), shown) << "whatever the state holds";
  }
}

TEST_F(RefineCuratedListTest, CardsFollowTheCatalogueSelectionAndError) {
  RefineCuratedList list(store.store.view());
  list.show();
  F::State state;
  store.setState(state);
  EXPECT_TRUE(list.cards().empty());
  EXPECT_FALSE(list.errorLabel()->isVisible());

  // An empty catalogue shows only the error, verbatim and never as markup.
  state.downloadError = "<b>x</b> No model files found in owner/a-GGUF";
  store.setState(state);
  EXPECT_TRUE(list.cards().empty());
  EXPECT_TRUE(list.errorLabel()->isVisible());
  EXPECT_EQ(list.errorLabel()->text().toStdString(), *state.downloadError);
  EXPECT_EQ(list.errorLabel()->textFormat(), Qt::PlainText);

  const std::string a = "owner/a-GGUF", b = "owner/b-GGUF";
  state.models = {model(a, "FAST", "Small and quick."), model(b)};
  state.downloadedRepos = {b};
  store.setState(state);
  // Kept across the following states, so that later comparisons can tell an updated card from a
  // newly made one.
  ModelCardView* cardA = list.card(a);
  ASSERT_NE(cardA, nullptr);
  EXPECT_EQ(cardA->card().badge, "FAST");
  EXPECT_EQ(cardA->card().summary, "Small and quick.");
  EXPECT_EQ(list.card(b)->card().badge, std::nullopt);
  EXPECT_EQ(list.card(b)->card().summary, std::nullopt);

  // No state is pushed here, so the change on the card can come only through the settings
  // subscription.
  select(a);
  EXPECT_TRUE(cardA->card().isSelected);
  EXPECT_FALSE(list.card(b)->card().isSelected) << "downloaded but not chosen";
  EXPECT_TRUE(list.card(b)->checkMark()->isVisible());

  // The catalogue reordered and shortened: the same card objects, in the new order.
  state.models = {model(b), model(a)};
  store.setState(state);
  EXPECT_EQ(list.cards(), (std::vector<ModelCardView*>{list.card(b), cardA}));
  // Drops b and repeats a in one step: the two entries give one key, and the existing card for a
  // stays.
  state.models = {model(a), model(a)};
  store.setState(state);
  EXPECT_EQ(list.cards(), (std::vector<ModelCardView*>{cardA})) << "a repository listed twice shows once";

  state.downloadError.reset();
  store.setState(state);
  EXPECT_FALSE(list.errorLabel()->isVisible());
}

// Cards in each state, in both appearances, into build/screenshots.
TEST_F(RefineCuratedListTest, Screenshots) {
  // Named after what each card shows. The states follow from the sets below: again is on disk and
  // in flight but not followed, so its turning ring takes precedence over the check mark.
  const std::string idle = "owner/Idle-GGUF", following = "owner/Following-GGUF", downloaded = "owner/OnDisk-GGUF",
                    again = "owner/Again-GGUF", earlier = "owner/Earlier-GGUF";
  F::State state;
  state.models = {model(idle, std::nullopt, "Not downloaded: the download button."),
                  model(following, "RECOMMENDED", "Downloading, chosen: the ring at 42 %."),
                  model(downloaded, std::nullopt, "On disk, not chosen: the green check."),
                  model(again, std::nullopt, "On disk, downloading again since before the current one: turning."),
                  model(earlier, "FAST",
                        "Started before the current download and still running: a turning ring, no button, and a "
                        "summary long enough to be cut after its second line of text in the card.")};
  state.downloadedRepos = {downloaded, again};
  state.isDownloading = true;
  state.downloadingRepo = following;
  state.activeDownloadID = F::DownloadID{2};
  state.reposInFlight = {following, earlier, again};
  state.downloadProgress = 0.42;
  state.downloadError = "Download failed: the server answered 503";
  // Needed once for both appearances, since the settings outlive each window and a new list reads
  // them in its constructor.
  select(following);

  for (const auto& [name, palette] : {std::pair{"light", ViewPalettes::light()}, std::pair{"dark", ViewPalettes::dark()}}) {
    QWidget window;
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(20, 20, 20, 20);
    // Made without a parent; adding it to the layout gives it to the window, which deletes it at
    // the end of each pass.
    auto* list = new RefineCuratedList(store.store.view());
    column->addWidget(list);
    column->addStretch(1);
    store.setState(state);
    window.resize(560, 560);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Handles events still waiting, the list's queued task among them, before the picture is
    // taken.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ViewPalettes::saveScreenshot(window, MURLA_SCREENSHOT_DIR, QString("refine-model-list-%1").arg(name)));
  }
}

}  // namespace
