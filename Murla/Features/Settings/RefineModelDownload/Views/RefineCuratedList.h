#pragma once
// The refine models of the in-process runtime as a column of model cards (ModelCardView), 10 px apart, in
// catalogue order, and under them the last download failure's text in red, verbatim.
//
// A card is selected when the stored refine.bundledModelID is its repository, downloaded when its
// repository is in downloadedRepos, and shows a ring while its repository downloads: with the percentage
// for the download the feature follows (downloadingRepo), turning without one for a download started
// earlier that still runs beside it (reposInFlight). Such a card never offers the download button, which
// the feature would refuse, nor "Cancel Download", which would stop the other model's download.
//
//   shown (every time)       task, once the event loop runs
//   card click               selectModel(repo)
//   download button          selectModel(repo), then downloadModel(repo)
//   "Cancel Download"        cancelDownload
//   "Show in File Manager"   revealInFinder(repo)
//   "Delete"                 deleteModel(repo)
//
// Cards are updated in place; a card is made or dropped only when the catalogue changes. GUI thread only;
// the settings, changed on any thread, are followed on it.
#include <QWidget>
#include <string>
#include <vector>

#include "Murla/Features/Settings/ModelCards/ModelCardColumn.h"
#include "Murla/Features/Settings/ModelCards/ModelCardView.h"
#include "Murla/Features/Settings/RefineModelDownload/RefineModelDownloadFeature.h"
#include "MurlaCore/Store/Store.h"

class QLabel;
class QVBoxLayout;

// One model's card, as the list draws it.
namespace RefineCuratedRow {
ModelCard card(const RefineModel& model, const RefineModelDownloadFeature::State& state, const std::string& selected);
}  // namespace RefineCuratedRow

class RefineCuratedList : public QWidget {
 public:
  using StoreHandle = StoreView<RefineModelDownloadFeature::State, RefineModelDownloadFeature::Action>;

  explicit RefineCuratedList(StoreHandle store, QWidget* parent = nullptr);

  // The card of a repository while it is shown, else null.
  ModelCardView* card(const std::string& repo) const { return cards_.card(repo); }
  std::vector<ModelCardView*> cards() const { return cards_.cards(); }
  QLabel* errorLabel() const { return error_; }

  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void command(const std::string& repo, ModelCardCommand command);

  StoreHandle store_;
  Subscription storeSubscription_;
  Subscription settingsSubscription_;
  QVBoxLayout* column_;
  QLabel* error_;
  ModelCardColumn cards_;
};
