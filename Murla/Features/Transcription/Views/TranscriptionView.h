#pragma once
// The dictation feature on screen: derives what the indicator shows from the feature's state and the
// preview settings, and places one TranscriptBanner at the bottom centre of its area (16 px in from the
// sides, 88 px above the bottom edge).
//
//   review pending   -> orb idle,         "Review & paste", the text and the three buttons
//   isRefining       -> orb refining,     "Refining…"
//   isTranscribing   -> orb transcribing, "Transcribing…"
//   isRecording      -> orb recording,    "Listening…"
//   isPrewarming     -> orb prewarming,   no label
//   notice           -> orb idle,         the notice (a delivery problem), without the text
//   otherwise        -> nothing shown, even while previewText still holds the last text
//
// The text is shown during a review, or when the preview panel setting is on and previewText is not
// empty. The banner slides in from the bottom edge while its window fades in (and out the same way; the
// fade needs a compositing manager), on a spring of 0.4 s with damping 0.85; while shown, a change of the
// card's size (live text growing, the review section coming or going) follows the same spring, the card
// staying bottom-centred and the clickable region following the card frame by frame. The buttons send
// reviewPaste, reviewCopy and reviewCancel; the feature's `task` is its owner's to send (the hotkey works
// without the view).
//
// GUI thread only; the store's observers and the settings' observers are followed on it.
#include <functional>
#include <optional>
#include <QElapsedTimer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include "Murla/Features/Transcription/TranscriptionFeature.h"
#include "Murla/Features/SharedViews/Spring.h"
#include "Murla/Features/Transcription/Views/TranscriptBanner.h"
#include "MurlaCore/Store/Store.h"

class TranscriptionView : public QWidget {
 public:
  using StoreHandle = StoreView<TranscriptionFeature::State, TranscriptionFeature::Action>;

  // What the view shows for one state.
  struct Presentation {
    MurlaIndicatorView::Status indicatorStatus = MurlaIndicatorView::Status::hidden;
    std::optional<QString> statusLabelText;
    bool isOverlayVisible = false;
    bool showsTranscriptText = false;
    bool isReviewing = false;
    bool operator==(const Presentation&) const = default;
  };
  static Presentation present(const TranscriptionFeature::State& state, bool showTranscriptPreviewPanel);

  static constexpr int sidePadding = 16;
  static constexpr int bottomPadding = 16 + 72;

  explicit TranscriptionView(StoreHandle store, QWidget* parent = nullptr);

  TranscriptBanner* banner() const { return banner_; }
  // The banner's card in this view's coordinates while the banner is shown (and during its entry and
  // exit); empty when nothing is shown. The only part of the view that should take clicks.
  QRegion visibleRegion() const;
  // Called whenever visibleRegion() changes.
  void setVisibleRegionHandler(std::function<void(const QRegion&)> handler);
  // Whether an entry, exit or size change is still running (its frame timer is active).
  bool isAnimating() const { return timer_.isActive(); }
  // For tests: ends every running transition at once.
  void finishAnimations();
  // For tests: the animations' clock in seconds (a monotonic clock by default), and one frame at the
  // clock's current time.
  void setClock(std::function<double()> now);
  void stepAnimations() { step(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  void step();
  QRect targetGeometry() const;
  void reportRegion();
  void cardSizeChanged(QSize target);

  StoreHandle store_;
  Subscription storeSubscription_;
  Subscription settingsSubscription_;
  TranscriptBanner* banner_;
  bool shown_ = false;           // the banner is present (or entering)
  double visibility_ = 0;        // 0 hidden … 1 shown, along the spring
  double visibilityFrom_ = 0;
  double visibilityStart_ = 0;
  QSize sizeFrom_;              // the shown card's size when its change began
  QSize sizeTarget_;
  double sizeStart_ = 0;
  bool sizeMoving_ = false;
  QElapsedTimer elapsed_;
  std::function<double()> now_;
  QTimer timer_;
  Spring spring_{0.4, 0.85};
  QRegion lastRegion_;
  std::function<void(const QRegion&)> regionHandler_;
};
