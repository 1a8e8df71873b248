#include "Murla/Features/Settings/ModelDownload/Views/CuratedList.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Murla/Features/SharedViews/GuiThreadRelay.h"
#include "Murla/Features/SharedViews/TextStyle.h"
#include "MurlaCore/Models/ModelPatternMatcher.h"
#include "MurlaCore/Models/ParakeetModel.h"

namespace {

using F = ModelDownloadFeature;

bool isFeatured(const CuratedModelInfo& entry) {
  return parakeetModelFromRawValue(entry.internalName).has_value();
}

}  // namespace

bool CuratedRow::isSelected(std::string_view selected, std::string_view internalName) {
  if (ModelPatternMatcher::isWildcard(internalName)) return ModelPatternMatcher::matches(internalName, selected);
  if (ModelPatternMatcher::isWildcard(selected)) return ModelPatternMatcher::matches(selected, internalName);
  return selected == internalName;
}

bool CuratedRow::isDownloading(const F::State& state, std::string_view internalName) {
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
    : QWidget(parent), store_(std::move(store)), column_(new QVBoxLayout(this)), showMore_(new QPushButton(this)) {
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
  settingsSubscription_ = followOnGuiThread(store_.state().kivSettings, this, [this] { refresh(); });
  refresh();
}

ModelCardView* CuratedList::card(const std::string& internalName) const {
  auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.internalName == internalName; });
  return row == rows_.end() ? nullptr : row->view;
}

std::vector<ModelCardView*> CuratedList::cards() const {
  std::vector<ModelCardView*> views;
  for (const Row& row : rows_) views.push_back(row.view);
  return views;
}

void CuratedList::refresh() {
  const F::State& state = store_.state();
  const std::string selected = state.kivSettings.read([](const MurlaSettings& s) { return s.selectedModel; });
  const auto shown = visibleModels(state);

  const bool sameRows = std::equal(shown.begin(), shown.end(), rows_.begin(), rows_.end(),
                                   [](const CuratedModelInfo& entry, const Row& row) { return entry.internalName == row.internalName; });
  if (!sameRows) {
    // Keep the cards of entries still shown (an open menu stays valid); make the new ones.
    std::vector<Row> rows;
    for (const auto& entry : shown) {
      ModelCardView* view = card(entry.internalName);
      if (!view) {
        view = new ModelCardView(CuratedRow::card(entry, state, selected), this);
        view->setObjectName(QString::fromStdString("card:" + entry.internalName));
        view->setCommandHandler([this, name = entry.internalName](ModelCardCommand c) { command(name, c); });
      }
      rows.push_back({entry.internalName, view});
    }
    for (const Row& old : rows_)
      if (std::none_of(rows.begin(), rows.end(), [&](const Row& r) { return r.view == old.view; })) {
        old.view->hide();
        old.view->deleteLater();  // it may be the card whose command is being handled
      }
    for (const Row& row : rows) column_->removeWidget(row.view);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      column_->insertWidget(static_cast<int>(i), rows[i].view);
      rows[i].view->show();
    }
    rows_ = std::move(rows);
  }
  for (std::size_t i = 0; i < shown.size(); ++i) rows_[i].view->setCard(CuratedRow::card(shown[i], state, selected));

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
      store_.send(F::selectModel{internalName});
      store_.send(F::deleteSelectedModel{});
      break;
  }
}
