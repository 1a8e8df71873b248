/*
 * Draws the curated models as cards and turns what is done on them into store actions. refresh()
 * is the path from data to screen: it reads the feature state and the stored selection, filters
 * the catalogue with visibleModels and gives the card column a freshly built ModelCard for each
 * shown entry. It runs at construction, on store changes and on settings changes, and works
 * everything out anew. The other way, the column's callback reaches command(), which sends actions
 * and leaves the redrawing to the observers.
 */
#include "Murla/Features/Settings/ModelDownload/Views/CuratedList.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Murla/Features/SharedViews/TextStyle.h"
#include "Murla/Platform/MainThread/GuiThreadRelay.h"
#include "MurlaCore/Models/ModelPatternMatcher.h"
#include "MurlaCore/Models/ParakeetModel.h"

namespace {

using F = ModelDownloadFeature;

// Goes by the exact raw value of a Parakeet model, so a glob such as parakeet-tdt-0.6b-v2-* is not
// featured, although it matches a name that is.
bool isFeatured(const CuratedModelInfo& entry) {
  return parakeetModelFromRawValue(entry.internalName).has_value();
}

}  // namespace

bool CuratedRow::isSelected(std::string_view selected, std::string_view internalName) {
  // The entry's own pattern is tried first: entry large-v3* with selection large-v3-turbo gives
  // true. If both sides are patterns, the selection is passed as the text to be matched.
  if (ModelPatternMatcher::isWildcard(internalName)) return ModelPatternMatcher::matches(internalName, selected);
  if (ModelPatternMatcher::isWildcard(selected)) return ModelPatternMatcher::matches(selected, internalName);
  return selected == internalName;
}

bool CuratedRow::isDownloading(const F::State& state, std::string_view internalName) {
  // The name is tested before it is dereferenced, so a running download without a name belongs to
  // no card.
  return state.isDownloading && state.downloadingModelName && *state.downloadingModelName == internalName;
}

ModelCard CuratedRow::card(const CuratedModelInfo& entry, const F::State& state, std::string_view selected) {
  ModelCard card;
  card.displayName = QString::fromStdString(entry.displayName);
  if (auto badge = entry.badge()) card.badge = QString::fromStdString(*badge);
  card.accuracyStars = entry.accuracyStars;
  card.speedStars = entry.speedStars;
  card.storageSize = QString::fromStdString(entry.storageSize);
  card.isSelected = isSelected(selected, entry.internalName);
  card.isDownloaded = entry.isDownloaded;
  card.isDownloading = isDownloading(state, entry.internalName);
  // Copied into every card, whichever entry is downloading; isDownloading tells the card whether
  // the figure is its own.
  card.downloadProgress = state.downloadProgress;
  card.canStartDownload = !state.isDownloading;
  return card;
}

std::vector<CuratedModelInfo> CuratedList::visibleModels(const F::State& state) {
  if (state.showAllModels) return state.curatedModels;
  std::vector<CuratedModelInfo> shown;
  std::copy_if(state.curatedModels.begin(), state.curatedModels.end(), std::back_inserter(shown), isFeatured);
  return shown;
}

std::vector<CuratedModelInfo> CuratedList::hiddenModels(const F::State& state) {
  std::vector<CuratedModelInfo> hidden;
  std::copy_if(state.curatedModels.begin(), state.curatedModels.end(), std::back_inserter(hidden),
               [](const CuratedModelInfo& entry) { return !isFeatured(entry); });
  return hidden;
}

CuratedList::CuratedList(StoreHandle store, QWidget* parent)
    : QWidget(parent),
      store_(std::move(store)),
      column_(new QVBoxLayout(this)),
      showMore_(new QPushButton(this)),
      cards_(this, column_, [this](const std::string& name, ModelCardCommand c) { command(name, c); }) {
  setObjectName("curatedList");
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(10);
  showMore_->setObjectName("showMoreButton");
  showMore_->setFlat(true);
  showMore_->setFont(textFont(TextStyle::subheadline, showMore_->font()));
  showMore_->setForegroundRole(QPalette::PlaceholderText);
  showMore_->setCursor(Qt::PointingHandCursor);
  column_->addWidget(showMore_);
  connect(showMore_, &QPushButton::clicked, this, [this] { store_.send(F::toggleModelDisplay{}); });

  storeSubscription_ = store_.observe([this](const F::State&) { refresh(); });
  // The selected model lives in the shared settings, which can change without a store action, so
  // the store subscription alone would leave the selection mark out of date.
  settingsSubscription_ = followOnGuiThread(store_.state().kivSettings, this, [this] { refresh(); });
  refresh();
}

void CuratedList::refresh() {
  const F::State& state = store_.state();
  const std::string selected = state.kivSettings.read([](const MurlaSettings& s) { return s.selectedModel; });
  const auto shown = visibleModels(state);

  std::vector<std::string> names;
  for (const auto& entry : shown) names.push_back(entry.internalName);
  cards_.setKeys(names, [&](std::size_t i) { return CuratedRow::card(shown[i], state, selected); });
  // Views and entries are paired by position, so the keys have to be set before the cards are
  // asked for. The loop then brings the cards that were kept up to date.
  const std::vector<ModelCardView*> views = cards_.cards();
  for (std::size_t i = 0; i < shown.size(); ++i) views[i]->setCard(CuratedRow::card(shown[i], state, selected));

  // Asked of the catalogue and not of what is on screen, so the button stays while the list is
  // expanded and can collapse it again.
  showMore_->setVisible(!hiddenModels(state).empty());
  showMore_->setText(state.showAllModels ? QStringLiteral("Show less") : QStringLiteral("Show more"));
}

void CuratedList::command(const std::string& internalName, ModelCardCommand command) {
  switch (command) {
    case ModelCardCommand::select:
      store_.send(F::selectModel{internalName});
      break;
    case ModelCardCommand::download:
      if (store_.state().isDownloading) return;
      store_.send(F::selectModel{internalName});
      store_.send(F::downloadSelectedModel{});
      break;
    case ModelCardCommand::cancelDownload:
      store_.send(F::cancelDownload{});
      break;
    case ModelCardCommand::showInFileManager:
      store_.send(F::openModelLocation{});
      break;
    case ModelCardCommand::deleteModel:
      // deleteSelectedModel carries no name, so the selection has to move to this card's model
      // first.
      store_.send(F::selectModel{internalName});
      store_.send(F::deleteSelectedModel{});
      break;
  }
}
