/*
 * Checks the curated list against a test store that records the actions sent to it. The tests put
 * a catalogue into the state with setState, change the selection through the shared settings, and
 * then read the cards back or press their controls. Card content is compared after the change has
 * gone through the list's own observers; no test calls refresh() itself. The matching rule for
 * selections is tested as a plain function, without a widget.
 */
#include "Murla/Features/Settings/ModelDownload/Views/CuratedList.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Murla/Features/Settings/ModelCards/ProgressRingView.h"
#include "TestSupport/ModelCardMenu.h"
#include "TestSupport/PanelTestStore.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestStack.h"

namespace {

using F = ModelDownloadFeature;

// The two identifiers that the collapsed list shows; they must stay equal to the raw values the
// list looks up.
const std::string v2 = "parakeet-tdt-0.6b-v2-coreml";
const std::string v3 = "parakeet-tdt-0.6b-v3-coreml";

// The display name is "Model " plus the identifier, which lets shownNames recover the identifier
// from a card. The remaining values are filler for these tests.
CuratedModelInfo entry(const std::string& internalName, bool downloaded = false) {
  return CuratedModelInfo{"Model " + internalName, internalName, "1B", 3, 4, "1 GB", downloaded};
}

// Reads the identifiers in card order, so comparing the result checks the order as well as the
// choice of entries.
std::vector<std::string> shownNames(const CuratedList& list) {
  std::vector<std::string> names;
  for (ModelCardView* card : list.cards()) {
    EXPECT_FALSE(card->isHidden());
    // Drops the six characters of "Model " that entry() put in front.
    names.push_back(card->card().displayName.mid(6).toStdString());
  }
  return names;
}

class CuratedListTest : public ::testing::Test {
 protected:
  void SetUp() override { MURLA_REQUIRE_DISPLAY(); }

  void setCatalogue(std::vector<CuratedModelInfo> catalogue, bool showAll = false) {
    // Starts from the current state, so fields other than the catalogue and the flag keep what an
    // earlier step gave them.
    F::State state = store.state();
    state.curatedModels = std::move(catalogue);
    state.showAllModels = showAll;
    store.setState(state);
  }
  void select(const std::string& name) {
    Shared<MurlaSettings>(settingsFileKey()).withLock([&](MurlaSettings& s) { s.selectedModel = name; });
    QCoreApplication::processEvents();  // the settings are followed through the event loop
  }

  // Declared before the store so that the temporary home and the registry scope exist when the
  // store is built and are still there when it is destroyed.
  TemporaryHome home;
  SharedRegistry::Scope registry;
  PanelTestStore store;
};

TEST_F(CuratedListTest, CollapsedShowsTheTwoParakeetModelsAndTheButtonOnlyWhenSomethingIsHidden) {
  struct Case {
    const char* name;
    std::vector<CuratedModelInfo> catalogue;
    bool showAll;
    std::vector<std::string> shown;
    // No value means that the button must be hidden; otherwise this is its label.
    std::optional<std::string> button;
  };
  // Its text covers v2 as a pattern, which makes it the closest miss for a rule that wants the
  // exact identifier.
  const auto pattern = entry("parakeet-tdt-0.6b-v2-*");
  const Case cases[] = {
      {"empty catalogue", {}, false, {}, std::nullopt},
      {"only the featured", {entry(v2), entry(v3)}, false, {v2, v3}, std::nullopt},
      {"only the featured, expanded", {entry(v2), entry(v3)}, true, {v2, v3}, std::nullopt},
      {"none featured", {entry("tiny"), entry("base")}, false, {}, "Show more"},
      {"collapsed", {entry("tiny"), entry(v3), entry("base"), entry(v2)}, false, {v3, v2}, "Show more"},
      {"expanded keeps catalogue order", {entry("tiny"), entry(v3), entry("base"), entry(v2)}, true,
       {"tiny", v3, "base", v2}, "Show less"},
      {"a pattern is never featured", {entry(v2), pattern}, false, {v2}, "Show more"},
  };
  // One list serves all the cases, so each case also tests the change from the catalogue before
  // it, including cards that have to go away.
  CuratedList list(store.store.view());
  list.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setCatalogue(c.catalogue, c.showAll);
    EXPECT_EQ(shownNames(list), c.shown);
    // isHidden() tells whether the button itself was hidden, whatever the state of its window.
    EXPECT_EQ(!list.showMoreButton()->isHidden(), c.button.has_value());
    if (c.button) {
      EXPECT_EQ(list.showMoreButton()->text().toStdString(), *c.button);
    }
  }
  // The pattern's card carries no badge even though it matches the English model.
  setCatalogue({entry(v2), pattern}, true);
  EXPECT_TRUE(list.card(v2)->card().badge.has_value());
  EXPECT_FALSE(list.card(pattern.internalName)->card().badge.has_value());

  QTest::mouseClick(list.showMoreButton(), Qt::LeftButton);
  EXPECT_EQ(store.count<F::toggleModelDisplay>(), 1);
}

TEST(CuratedRow, SelectionMatchesPatternsOnEitherSide) {
  struct Case {
    const char* selected;
    const char* internalName;
    bool selected_;
  };
  // The rows try a pattern on the entry's side, then one on the selection's side, then plain
  // names. large-v3 fails against large-v3-?urbo because the hyphen and the rest are missing;
  // tiny.en against tiny shows that a shared beginning is not enough, and Tiny against tiny that
  // case counts.
  for (const Case& c : {Case{"tiny", "tiny", true}, Case{"tiny", "base", false}, Case{"", "tiny", false},
                        Case{"large-v3-turbo", "large-v3*", true}, Case{"large-v3", "large-v3-?urbo", false},
                        Case{"large*", "large-v3", true}, Case{"large*", "base", false},
                        Case{"tiny.en", "tiny", false}, Case{"Tiny", "tiny", false}}) {
    EXPECT_EQ(CuratedRow::isSelected(c.selected, c.internalName), c.selected_)
        << "selected " << c.selected << ", entry " << c.internalName;
  }
}

TEST_F(CuratedListTest, OnlyTheExactlyDownloadingEntryShowsProgressAndOtherDownloadsWait) {
  CuratedList list(store.store.view());
  list.show();
  F::State state = store.state();
  // The pattern entry and the turbo entry both match the selection, but just one of them bears the
  // downloading name. That separates the selection rule from the stricter download rule.
  state.curatedModels = {entry("large-v3*", true), entry("large-v3-turbo"), entry("tiny")};
  state.showAllModels = true;
  state.isDownloading = true;
  state.downloadingModelName = "large-v3-turbo";
  state.downloadProgress = 0.426;
  store.setState(state);
  select("large-v3-turbo");

  ModelCardView* pattern = list.card("large-v3*");
  ModelCardView* turbo = list.card("large-v3-turbo");
  ModelCardView* tiny = list.card("tiny");
  EXPECT_TRUE(pattern->card().isSelected);
  EXPECT_TRUE(turbo->card().isSelected);
  EXPECT_FALSE(pattern->card().isDownloading) << "the downloading name differs from the pattern";
  EXPECT_TRUE(pattern->checkMark()->isVisible());
  // The pattern's card is downloaded and not downloading, so its menu begins with the folder item
  // even while a model it matches is being fetched.
  EXPECT_EQ(ModelCardView::menuItems(pattern->card().isDownloading, pattern->card().isDownloaded).front().command,
            ModelCardCommand::showInFileManager);
  EXPECT_TRUE(turbo->progressRing()->isVisible());
  // 0.426 is 42.6 percent; the label cuts the fraction off, where rounding would give 43.
  EXPECT_EQ(turbo->progressRing()->toolTip().toStdString(), "Downloading\u2026 42%");

  // Pressing another model's download button while one runs sends nothing at all.
  EXPECT_FALSE(tiny->downloadButton()->isEnabled());
  QTest::mouseClick(tiny->downloadButton(), Qt::LeftButton);
  EXPECT_EQ(store.count<F::downloadSelectedModel>(), 0);
  EXPECT_EQ(store.count<F::selectModel>(), 0);

  // A progress report updates the same cards in place.
  state.downloadProgress = 0.5;
  store.setState(state);
  // The same pointer as before shows that the card was kept and not rebuilt, so a menu or hover on
  // it would survive a progress report.
  EXPECT_EQ(list.card("large-v3-turbo"), turbo);
  EXPECT_EQ(turbo->progressRing()->toolTip().toStdString(), "Downloading\u2026 50%");
}

TEST_F(CuratedListTest, EachControlSendsItsActionsInOrder) {
  CuratedList list(store.store.view());
  list.resize(480, 300);
  list.show();
  // The clicks below go to positions inside the cards, so the window has to be up and laid out
  // first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  F::State state = store.state();
  state.curatedModels = {entry(v2, true), entry(v3)};
  store.setState(state);
  // With v3 selected, the click on v2 that follows asks for a real change of selection.
  select(v3);

  // Copies the actions recorded from the given index on. Each step notes the length of the record
  // first, so the comparison covers number and order of the actions of that step alone.
  auto sentSince = [&](std::size_t from) { return std::vector<F::Action>(store.sent.begin() + from, store.sent.end()); };
  std::size_t from = store.sent.size();
  QTest::mouseClick(list.card(v2), Qt::LeftButton, {}, QPoint(30, 10));
  EXPECT_EQ(sentSince(from), (std::vector<F::Action>{F::selectModel{v2}}));

  from = store.sent.size();
  QTest::mouseClick(list.card(v3)->downloadButton(), Qt::LeftButton);
  EXPECT_EQ(sentSince(from), (std::vector<F::Action>{F::selectModel{v3}, F::downloadSelectedModel{}}));

  from = store.sent.size();
  chooseFromCardMenu(list.card(v2), "Show in File Manager");
  EXPECT_EQ(sentSince(from), (std::vector<F::Action>{F::openModelLocation{}})) << "the row is not selected first";

  from = store.sent.size();
  chooseFromCardMenu(list.card(v2), "Delete");
  EXPECT_EQ(sentSince(from), (std::vector<F::Action>{F::selectModel{v2}, F::deleteSelectedModel{}}));

  // Sets v3 as the model being downloaded, which is what puts "Cancel Download" into its menu. The
  // action names no model, so the one sent is the whole request.
  state.isDownloading = true;
  state.downloadingModelName = v3;
  store.setState(state);
  from = store.sent.size();
  chooseFromCardMenu(list.card(v3), "Cancel Download");
  EXPECT_EQ(sentSince(from), (std::vector<F::Action>{F::cancelDownload{}}));
}

}  // namespace
