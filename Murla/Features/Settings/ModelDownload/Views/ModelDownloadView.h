#pragma once
// The transcription model block of the settings window, at most 500 px wide, 12 px between its parts:
//
//   "Download failed" banner      while the bootstrap is not ready and holds a non-empty last error
//   getting-started banner        while no listed model is downloaded (also before the first list)
//                                 and the selection is not the built-in recogniser, with a bar at the
//                                 download's progress while one runs; a purple outline over it pulses
//                                 when shouldFlash changes
//   the curated model list        (CuratedList)
//   "Download Error: …"           in red, while the feature holds a download error
//
// When shown while the model list is empty it sends fetchModels; it sends nothing else itself. The
// bootstrap state and the settings change on other threads: they are followed on the GUI thread.
//
// The flash: on every change of shouldFlash the outline's width runs from its current value to the new
// one (3 px up, 0 down) and back and forth again, three runs of 0.5 s with an ease-in-out curve, ending
// at the new width. GUI thread only.
#include <QWidget>

#include "Murla/Features/Settings/ModelDownload/ModelDownloadFeature.h"
#include "MurlaCore/Store/Store.h"

class AutoDownloadBannerView;
class CuratedList;
class QLabel;
class QVariantAnimation;

class ModelDownloadView : public QWidget {
 public:
  using StoreHandle = StoreView<ModelDownloadFeature::State, ModelDownloadFeature::Action>;

  static constexpr qreal flashWidth = 3;
  static constexpr int flashRunMs = 500;
  static constexpr int flashRuns = 3;

  explicit ModelDownloadView(StoreHandle store, bool shouldFlash = false, QWidget* parent = nullptr);

  void setShouldFlash(bool shouldFlash);
  bool shouldFlash() const { return shouldFlash_; }

  AutoDownloadBannerView* failureBanner() const { return failureBanner_; }
  AutoDownloadBannerView* gettingStartedBanner() const { return gettingStartedBanner_; }
  CuratedList* list() const { return list_; }
  QLabel* errorLabel() const { return error_; }
  // The flash outline's width now, and the animation that drives it (tests step it with setCurrentTime).
  qreal flashOutlineWidth() const { return outlineWidth_; }
  QVariantAnimation* flashAnimation() const { return flash_; }

  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeOutline();
  void setOutlineWidth(qreal width);

  StoreHandle store_;
  Subscription storeSubscription_;
  Subscription bootstrapSubscription_;
  Subscription settingsSubscription_;
  AutoDownloadBannerView* failureBanner_;
  AutoDownloadBannerView* gettingStartedBanner_;
  QWidget* outline_;
  CuratedList* list_;
  QLabel* error_;
  QVariantAnimation* flash_;
  bool shouldFlash_;
  qreal outlineWidth_;
  qreal flashFrom_ = 0;
  qreal flashTo_ = 0;
};
