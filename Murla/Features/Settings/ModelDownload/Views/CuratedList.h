#pragma once
// The curated transcription models as a column of model cards (ModelCardView), 10 px apart, and, when
// some entries are not featured, a "Show more" / "Show less" button under them.
//
// Collapsed, only the two Parakeet TDT entries (their identifiers exactly) are shown; expanded, every
// entry in catalogue order. A card is selected when the stored selection and the entry's identifier
// match (either side may be a glob pattern), and shows progress only for the entry whose identifier is
// exactly the one downloading.
//
//   card click                   selectModel(internalName)
//   download button              selectModel(internalName), then downloadSelectedModel; while any download
//                                runs the buttons are disabled and send nothing (the feature would refuse
//                                the download and the selection would move to a model that never arrives)
//   "Cancel Download"            cancelDownload
//   "Show in File Manager"       openModelLocation (the stored selection's folder; the row is not selected)
//   "Delete"                     selectModel(internalName), then deleteSelectedModel
//   "Show more" / "Show less"    toggleModelDisplay
//
// Cards are updated in place; a card is made or dropped only when the shown entries change. GUI thread
// only; the settings, changed on any thread, are followed on it.
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "Murla/Features/Settings/ModelCards/ModelCardColumn.h"
#include "Murla/Features/Settings/ModelCards/ModelCardView.h"
#include "Murla/Features/Settings/ModelDownload/ModelDownloadFeature.h"
#include "MurlaCore/Store/Store.h"

class QPushButton;
class QVBoxLayout;

// One entry's card, as the list draws it.
namespace CuratedRow {
// S the stored selection, I the entry's identifier: I as a pattern matching S, else S as a pattern
// matching I, else S == I.
bool isSelected(std::string_view selected, std::string_view internalName);
bool isDownloading(const ModelDownloadFeature::State& state, std::string_view internalName);
ModelCard card(const CuratedModelInfo& entry, const ModelDownloadFeature::State& state, std::string_view selected);
}  // namespace CuratedRow

class CuratedList : public QWidget {
 public:
  using StoreHandle = StoreView<ModelDownloadFeature::State, ModelDownloadFeature::Action>;

  static std::vector<CuratedModelInfo> visibleModels(const ModelDownloadFeature::State& state);
  static std::vector<CuratedModelInfo> hiddenModels(const ModelDownloadFeature::State& state);

  explicit CuratedList(StoreHandle store, QWidget* parent = nullptr);

  // The card of an entry while it is shown, else null.
  ModelCardView* card(const std::string& internalName) const { return cards_.card(internalName); }
  std::vector<ModelCardView*> cards() const { return cards_.cards(); }
  QPushButton* showMoreButton() const { return showMore_; }

  void refresh();

 private:
  void command(const std::string& internalName, ModelCardCommand command);

  StoreHandle store_;
  Subscription storeSubscription_;
  Subscription settingsSubscription_;
  QVBoxLayout* column_;
  QPushButton* showMore_;
  ModelCardColumn cards_;
};
