/*
 * Turns the dictation state into a banner that slides in, resizes and slides out at the bottom of
 * the view. A store or settings change runs render(), which derives a Presentation, hands the
 * content to the banner and notes whether it should be present. step() then computes one frame
 * from the clock: it moves visibility and card size along the spring, positions the banner and
 * reports the clickable region. The frame timer repeats step() until both transitions have
 * settled. Because frames depend on elapsed time and not on a count, late or additional calls to
 * step() do no harm to the motion.
 */
#include "Murla/Features/Transcription/Views/TranscriptionView.h"

#include <algorithm>
#include <cmath>
#include <QMetaObject>

namespace {
// Integer division gives 16, plus 1 is 17 ms, or a little under 59 frames a second.
constexpr int frameMs = 1000 / 60 + 1;
using Status = MurlaIndicatorView::Status;
}  // namespace

// A pure function of its arguments. The order of the branches is the priority when several flags
// are set: refining during a new recording shows "Refining", and a notice waits until nothing else
// is going on.
TranscriptionView::Presentation TranscriptionView::present(const TranscriptionFeature::State& state,
                                                           bool showTranscriptPreviewPanel) {
  Presentation p;
  const bool reviewing = state.pendingReview.has_value();
  if (reviewing) {
    p.indicatorStatus = Status::idle;
    p.statusLabelText = QString::fromUtf8("Review & paste");
  } else if (state.isRefining) {
    p.indicatorStatus = Status::refining;
    p.statusLabelText = QString::fromUtf8("Refining\u2026");
  } else if (state.isTranscribing) {
    p.indicatorStatus = Status::transcribing;
    p.statusLabelText = QString::fromUtf8("Transcribing\u2026");
  } else if (state.isRecording) {
    p.indicatorStatus = Status::recording;
    p.statusLabelText = QString::fromUtf8("Listening\u2026");
  } else if (state.isPrewarming) {
    p.indicatorStatus = Status::prewarming;
  } else if (state.notice) {
    p.indicatorStatus = Status::idle;
    p.statusLabelText = QString::fromStdString(*state.notice);
  }
  // Outside a review, idle comes from the notice branch alone, so this marks a notice, which must
  // not appear beside the previous text.
  const bool noticeOnly = p.indicatorStatus == Status::idle && !reviewing;
  p.isOverlayVisible = reviewing || p.indicatorStatus != Status::hidden;
  // This can be true while the overlay is hidden, if old preview text is still held; render()
  // therefore checks isOverlayVisible first.
  p.showsTranscriptText = reviewing || (!noticeOnly && showTranscriptPreviewPanel && !state.previewText.empty());
  p.isReviewing = reviewing;
  return p;
}

TranscriptionView::TranscriptionView(StoreHandle store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)),
      banner_(new TranscriptBanner([this] { store_.send(TranscriptionFeature::reviewPaste{}); },
                                   [this] { store_.send(TranscriptionFeature::reviewCopy{}); },
                                   [this] { store_.send(TranscriptionFeature::reviewCancel{}); }, this)) {
  setObjectName("transcriptionView");
  setAttribute(Qt::WA_TranslucentBackground);
  banner_->hide();
  timer_.setInterval(frameMs);
  connect(&timer_, &QTimer::timeout, this, [this] { step(); });
  elapsed_.start();
  now_ = [this] { return elapsed_.nsecsElapsed() / 1e9; };
  // The clock and this handler must be in place before the first render(), since step() reads the
  // clock and a new content size arrives through the handler.
  banner_->setCardSizeHandler([this](QSize target) { cardSizeChanged(target); });

  storeSubscription_ = store_.observe([this](const TranscriptionFeature::State&) { render(); });
  // The settings may change on any thread; follow them on ours.
  auto settings = store_.state().kivSettings;
  settingsSubscription_ = settings.observe([this](const MurlaSettings&) {
    // The queued call runs in this object's thread, and Qt drops it if the view is destroyed
    // before then.
    QMetaObject::invokeMethod(this, [this] { render(); }, Qt::QueuedConnection);
  });
  render();
}

// The start times have to be taken again because two clocks need not share an origin: going from
// 0.2 s to a clock that reads 50 would otherwise look like almost 50 s elapsed and end every
// transition.
void TranscriptionView::setClock(std::function<double()> now) {
  now_ = std::move(now);
  // Running transitions restart from where they are shown now.
  visibilityFrom_ = visibility_;
  visibilityStart_ = now_();
  sizeFrom_ = banner_->cardRect().size();
  sizeStart_ = visibilityStart_;
}

// Runs inside the banner's relayout(), so during setContent() or setMaxCardWidth().
void TranscriptionView::cardSizeChanged(QSize target) {
  sizeTarget_ = target;
  if (!shown_ && visibility_ == 0) {
    // Entering from nothing: the card appears at its size.
    sizeMoving_ = false;
    banner_->setShownCardSize(target);
    return;
  }
  // Starting from the size on screen, not from the previous target, lets a change in the middle of
  // another continue without a jump.
  sizeFrom_ = banner_->cardRect().size();
  sizeStart_ = now_();
  sizeMoving_ = true;
  timer_.start();
}

void TranscriptionView::setVisibleRegionHandler(std::function<void(const QRegion&)> handler) {
  regionHandler_ = std::move(handler);
  // Forgetting the last region makes a new handler hear the current one at once, unless it is
  // empty.
  lastRegion_ = QRegion();
  reportRegion();
}

QRegion TranscriptionView::visibleRegion() const {
  if (banner_->isHidden()) return {};
  return QRegion(banner_->cardRect().translated(banner_->pos()));
}

void TranscriptionView::reportRegion() {
  const QRegion region = visibleRegion();
  if (region == lastRegion_) return;
  lastRegion_ = region;
  if (regionHandler_) regionHandler_(region);
}

void TranscriptionView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The width limit comes first, because it may change the banner's size, which step() uses to
  // place it.
  banner_->setMaxCardWidth(width() - 2 * sidePadding);
  step();
}

void TranscriptionView::render() {
  const auto& state = store_.state();
  const auto [showPanel, textSize] = state.kivSettings.read([](const MurlaSettings& s) {
    return std::pair{s.showTranscriptPreviewPanel, s.transcriptPreviewTextSize};
  });
  const Presentation p = present(state, showPanel);
  // When nothing is to be shown the banner keeps its last content, so it slides out looking as it
  // did.
  if (p.isOverlayVisible) {
    TranscriptBannerContent content;
    content.orbStatus = p.indicatorStatus;
    content.meter = state.meter;
    content.text = p.showsTranscriptText ? QString::fromStdString(state.previewText) : QString();
    content.statusLabel = p.statusLabelText;
    content.textSize = textSize;
    content.isReviewing = p.isReviewing;
    content.sourceAppBundleID = state.sourceAppBundleID;
    banner_->setContent(content);
  }
  // This must follow setContent(): while shown_ is still false, cardSizeChanged() gives an
  // entering card its full size instead of growing it from an old one.
  if (p.isOverlayVisible != shown_) {
    shown_ = p.isOverlayVisible;
    // A reversal begins where the banner is: hidden again at 0.6, it runs from 0.6 down to 0.
    visibilityFrom_ = visibility_;
    visibilityStart_ = now_();
    if (shown_) banner_->show();
    timer_.start();
  }
  step();
}

// In a 1920 by 1080 view a 600 by 130 px card goes to x = 660 and y = 1080 - 88 - 130 = 862, so
// the banner, with its margins of 24 and 14, goes to (636, 848).
QRect TranscriptionView::targetGeometry() const {
  const QSize size = banner_->size();
  const QMargins m = TranscriptBanner::shadowMargins;
  const int cardWidth = size.width() - m.left() - m.right();
  const int cardHeight = size.height() - m.top() - m.bottom();
  const int cardX = (width() - cardWidth) / 2;
  const int cardY = height() - bottomPadding - cardHeight;
  return QRect(QPoint(cardX - m.left(), cardY - m.top()), size);
}

void TranscriptionView::step() {
  const double now = now_();
  const double target = shown_ ? 1.0 : 0.0;
  const double visibilitySeconds = now - visibilityStart_;
  // A settled value is set to exactly the target, so this comparison holds in later calls, and a
  // step() from a resize does not replay the transition.
  const bool visibilitySettled = visibility_ == target || spring_.settled(visibilitySeconds);
  visibility_ = visibilitySettled
                    ? target
                    : visibilityFrom_ + (target - visibilityFrom_) * spring_.progress(visibilitySeconds);

  if (sizeMoving_) {
    const double sizeSeconds = now - sizeStart_;
    // Once gone, the card has no size to move through.
    if (spring_.settled(sizeSeconds) || (!shown_ && visibilitySettled)) {
      sizeMoving_ = false;
      banner_->setShownCardSize(sizeTarget_);
    } else {
      const double p = spring_.progress(sizeSeconds);
      auto along = [p](int from, int to) { return static_cast<int>(std::lround(from + (to - from) * p)); };
      banner_->setShownCardSize(QSize(along(sizeFrom_.width(), sizeTarget_.width()),
                                      along(sizeFrom_.height(), sizeTarget_.height())));
    }
  }
  if (visibilitySettled && !sizeMoving_) timer_.stop();

  // Read after the size has been updated above, since the position depends on the banner's current
  // size.
  QRect geometry = targetGeometry();
  // Out of sight below the bottom edge at 0, in place at 1.
  const int travel = height() - geometry.top();
  // With the banner's place at 848 in a view 1080 high, the travel is 232 px: at 0 it starts right
  // at the bottom edge, at 0.5 it is 116 px too low.
  geometry.translate(0, static_cast<int>(std::lround((1 - visibility_) * travel)));
  banner_->setGeometry(geometry);
  // The fade is the hosting window's opacity (the banner's buttons use graphics effects, which Qt does
  // not nest); it shows where a compositing manager blends windows.
  if (window() != this) window()->setWindowOpacity(std::clamp(visibility_, 0.0, 1.0));
  // Hidden before the report, so that the last region sent is empty and stops taking clicks.
  if (!shown_ && visibilitySettled) banner_->hide();
  reportRegion();
}

void TranscriptionView::finishAnimations() {
  // Every running transition keeps the timer active, so a stopped timer means there is nothing to
  // end.
  if (!timer_.isActive()) return;
  timer_.stop();
  visibility_ = shown_ ? 1 : 0;
  visibilityFrom_ = visibility_;
  if (sizeMoving_) {
    sizeMoving_ = false;
    banner_->setShownCardSize(sizeTarget_);
  }
  // With visibility at its target and no size change left, this step places the banner, or hides
  // it, and reports the region.
  step();
}
