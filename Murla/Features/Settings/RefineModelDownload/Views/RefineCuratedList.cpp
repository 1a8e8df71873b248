/*
 * Turns the feature's state and the stored settings into cards, and card commands back into
 * feature actions. A change in the store or in the settings leads to refresh(), which reads both
 * sources again and updates the cards and the error text. The list keeps no copy of either, so
 * command() draws nothing itself: it sends actions, and the cards follow once the state or the
 * settings change.
 */
#include "Murla/Features/Settings/RefineModelDownload/Views/RefineCuratedList.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "Murla/Features/Settings/ModelCards/ErrorCaption.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Platform/MainThread/GuiThreadRelay.h"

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
  // False in one case: the repository is in flight but is not the followed download. With a and b
  // in flight and b followed, a gets isDownloading true, progressKnown false and progress 0, while
  // b gets the feature's downloadProgress.
  card.progressKnown = followed || !card.isDownloading;
  card.downloadProgress = followed ? state.downloadProgress : 0;
  return card;
}

RefineCuratedList::RefineCuratedList(StoreHandle store, QWidget* parent)
    : QWidget(parent),
      store_(std::move(store)),
      column_(new QVBoxLayout(this)),
      error_(new QLabel(this)),
      cards_(this, column_, [this](const std::string& repo, ModelCardCommand c) { command(repo, c); }) {
  setObjectName("refineCuratedList");
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(10);
  error_->setObjectName("refineDownloadError");
  styleAsErrorCaption(error_);
  error_->hide();
  column_->addWidget(error_);

  storeSubscription_ = store_.observe([this](const F::State&) { refresh(); });
  // The selection is read from the shared settings, which can change without an action passing
  // through this store, so they need a subscription of their own.
  settingsSubscription_ = followOnGuiThread(store_.state().kivSettings, this, [this] { refresh(); });
  refresh();
}

void RefineCuratedList::refresh() {
  const F::State& state = store_.state();
  const std::string selected = state.kivSettings.read([](const MurlaSettings& s) { return s.refine.bundledModelID; });

  // A catalogue naming one repository twice shows it once.
  std::vector<std::string> repos;
  // Pointers into state.models, matched by index with repos. They serve this call alone and must
  // not be kept, since a later state may replace the vector.
  std::vector<const RefineModel*> firsts;
  for (const RefineModel& model : state.models)
    if (std::find(repos.begin(), repos.end(), model.huggingFaceRepo) == repos.end()) {
      repos.push_back(model.huggingFaceRepo);
      firsts.push_back(&model);
    }
  cards_.setKeys(repos, [&](std::size_t i) { return RefineCuratedRow::card(*firsts[i], state, selected); });
  for (const RefineModel& model : state.models)
    if (ModelCardView* view = card(model.huggingFaceRepo)) view->setCard(RefineCuratedRow::card(model, state, selected));

  error_->setVisible(state.downloadError.has_value());
  error_->setText(state.downloadError ? fromStd(*state.downloadError) : QString());
}

// The queued call has this list as its context, so Qt drops it if the list is destroyed before the
// event loop gets to it.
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
      // Carries no repository: it applies to the download the feature follows, whichever card sent
      // the command.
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
