#include "Murla/Features/Settings/RefineModelDownload/Views/RefineCuratedList.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "Murla/Features/SharedViews/GuiThreadRelay.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Features/SharedViews/TextStyle.h"

namespace {

using F = RefineModelDownloadFeature;

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

ModelCard RefineCuratedRow::card(const RefineModel& model, const F::State& state, const std::string& selected) {
  const std::string& repo = model.huggingFaceRepo;
  const bool followed = state.isDownloading && state.downloadingRepo == repo;
  ModelCard card;
  card.displayName = fromStd(model.displayName);
  if (model.badge) card.badge = fromStd(*model.badge);
  card.accuracyStars = model.accuracyStars;
  card.speedStars = model.speedStars;
  if (model.summary) card.summary = fromStd(*model.summary);
  card.storageSize = fromStd(model.storageSize);
  card.isSelected = selected == repo;
  card.isDownloaded = state.downloadedRepos.contains(repo);
  card.isDownloading = followed || state.reposInFlight.contains(repo);
  card.progressKnown = followed || !card.isDownloading;
  card.downloadProgress = followed ? state.downloadProgress : 0;
  return card;
}

RefineCuratedList::RefineCuratedList(StoreHandle store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), column_(new QVBoxLayout(this)), error_(new QLabel(this)) {
  setObjectName("refineCuratedList");
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(10);
  error_->setObjectName("refineDownloadError");
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setFont(textFont(TextStyle::caption, error_->font()));
  QPalette red = error_->palette();
  red.setColor(QPalette::WindowText, Color::errorRed());
  error_->setPalette(red);
  error_->hide();
  column_->addWidget(error_);

  storeSubscription_ = store_.observe([this](const F::State&) { refresh(); });
  settingsSubscription_ = followOnGuiThread(store_.state().kivSettings, this, [this] { refresh(); });
  refresh();
}

ModelCardView* RefineCuratedList::card(const std::string& repo) const {
  auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.repo == repo; });
  return row == rows_.end() ? nullptr : row->view;
}

std::vector<ModelCardView*> RefineCuratedList::cards() const {
  std::vector<ModelCardView*> views;
  for (const Row& row : rows_) views.push_back(row.view);
  return views;
}

void RefineCuratedList::refresh() {
  const F::State& state = store_.state();
  const std::string selected = state.kivSettings.read([](const MurlaSettings& s) { return s.refine.bundledModelID; });

  const bool sameRows = std::equal(state.models.begin(), state.models.end(), rows_.begin(), rows_.end(),
                                   [](const RefineModel& model, const Row& row) { return model.huggingFaceRepo == row.repo; });
  if (!sameRows) {
    // Keep the cards of models still listed (an open menu stays valid); make the new ones.
    std::vector<Row> rows;
    for (const RefineModel& model : state.models) {
      const std::string& repo = model.huggingFaceRepo;
      // A catalogue naming one repository twice shows it once.
      if (std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.repo == repo; })) continue;
      ModelCardView* view = card(repo);
      if (!view) {
        view = new ModelCardView(RefineCuratedRow::card(model, state, selected), this);
        view->setObjectName(fromStd("card:" + repo));
        view->setCommandHandler([this, repo](ModelCardCommand c) { command(repo, c); });
      }
      rows.push_back({repo, view});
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
  for (const RefineModel& model : state.models)
    if (ModelCardView* view = card(model.huggingFaceRepo)) view->setCard(RefineCuratedRow::card(model, state, selected));

  error_->setVisible(state.downloadError.has_value());
  error_->setText(state.downloadError ? fromStd(*state.downloadError) : QString());
}

void RefineCuratedList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Every time the list is shown, whatever the state holds: the disk may have changed meanwhile.
  QMetaObject::invokeMethod(this, [store = store_] { store.send(F::task{}); }, Qt::QueuedConnection);
}

void RefineCuratedList::command(const std::string& repo, ModelCardCommand command) {
  switch (command) {
    case ModelCardCommand::select:
      store_.send(F::selectModel{repo});
      break;
    case ModelCardCommand::download:
      store_.send(F::selectModel{repo});
      store_.send(F::downloadModel{repo});
      break;
    case ModelCardCommand::cancelDownload:
      store_.send(F::cancelDownload{});
      break;
    case ModelCardCommand::showInFileManager:
      store_.send(F::revealInFinder{repo});
      break;
    case ModelCardCommand::deleteModel:
      store_.send(F::deleteModel{repo});
      break;
  }
}
