/*
 * Stacks the failure banner, the getting-started banner, the curated list and the error line in
 * one column, and shows or hides them from state. refresh() reads the feature state and the shared
 * bootstrap state, and runs at construction and whenever the store, the bootstrap state or the
 * settings change. The pulsing outline stands apart from that: setShouldFlash starts an animation,
 * whose values pass through setOutlineWidth to the outline widget. As the outline is outside the
 * layout, an event filter on the getting-started banner keeps it in place.
 */
#include "Murla/Features/Settings/ModelDownload/Views/ModelDownloadView.h"

#include <QEasingCurve>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <cmath>

#include "Murla/Features/Settings/ModelDownload/Views/AutoDownloadBannerView.h"
#include "Murla/Features/Settings/ModelDownload/Views/CuratedList.h"
#include "Murla/Features/Settings/ModelCards/ErrorCaption.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Platform/MainThread/GuiThreadRelay.h"

namespace {

using F = ModelDownloadFeature;

constexpr int panelMaxWidth = 500;

// The purple outline laid over the getting-started banner; it reaches a little past the banner so that
// the stroke, centred on the banner's edge, is not cut.
class FlashOutline : public QWidget {
 public:
  // A 3 px pen centred on the banner's edge reaches 1.5 px outwards, so 2 px leave room for it. A
  // wider flash needs a larger overhang.
  static constexpr int overhang = 2;

  explicit FlashOutline(QWidget* parent) : QWidget(parent) {
    // The outline lies on top of the banner; without this it would take the mouse events meant for
    // what is under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  void setWidth(qreal width) {
    width_ = width;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // A pen of width 0 is a hairline in Qt, not nothing, so the resting state has to return before
    // drawing.
    if (width_ <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Color::brandPurple(), width_));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(overhang, overhang, -overhang, -overhang), 8, 8);
  }

 private:
  qreal width_ = 0;
};

// A symmetric curve: it starts and ends slowly and is at one half when half the time has gone.
QEasingCurve easeInOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

AutoDownloadBanner gettingStarted(const F::State& state) {
  AutoDownloadBanner banner;
  banner.title = QStringLiteral("Download a model to start transcribing");
  banner.subtitle = QStringLiteral(
      "Choose a model below and tap download. Without a model, recordings can't be transcribed.");
  // Without a download the progress stays unset, which is different from a progress of 0.
  if (state.isDownloading) banner.progress = state.downloadProgress;
  return banner;
}

// The panel's column, whose height for a width is the one at the panel's own width: the layout holding
// the panel asks for its height at all the width it has, past the panel's cap, where the model cards' titles
// take fewer lines, and the cards would then be given too little height.
class CappedColumn : public QVBoxLayout {
 public:
  using QVBoxLayout::QVBoxLayout;
  int heightForWidth(int width) const override { return QVBoxLayout::heightForWidth(capped(width)); }
  int minimumHeightForWidth(int width) const override {
    return QVBoxLayout::minimumHeightForWidth(capped(width));
  }

 private:
  // With a cap of 500, an offered width of 540 is measured as 500 and one of 480 stays 480. The
  // cap is read from the parent at each call, and a layout not yet set on a widget uses the width
  // as given.
  int capped(int width) const { return parentWidget() ? std::min(width, parentWidget()->maximumWidth()) : width; }
};

}  // namespace

ModelDownloadView::ModelDownloadView(StoreHandle store, bool shouldFlash, QWidget* parent)
    : QWidget(parent), store_(std::move(store)),
      failureBanner_(new AutoDownloadBannerView({QStringLiteral("Download failed"), QString(), std::nullopt,
                                                 AutoDownloadBanner::Style::error}, this)),
      gettingStartedBanner_(new AutoDownloadBannerView(gettingStarted(store_.state()), this)),
      outline_(new FlashOutline(this)), list_(new CuratedList(store_, this)), error_(new QLabel(this)),
      flash_(new QVariantAnimation(this)), shouldFlash_(shouldFlash), outlineWidth_(shouldFlash ? flashWidth : 0) {
  setObjectName("modelDownloadView");
  setMaximumWidth(panelMaxWidth);
  auto* column = new CappedColumn(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  failureBanner_->setObjectName("failureBanner");
  gettingStartedBanner_->setObjectName("gettingStartedBanner");
  column->addWidget(failureBanner_);
  column->addWidget(gettingStartedBanner_);
  column->addWidget(list_);
  error_->setObjectName("downloadErrorLabel");
  styleAsErrorCaption(error_);
  column->addWidget(error_);
  column->addStretch(1);

  // The layout does not know the outline, so the banner's own events are what tells when to move,
  // show or hide it.
  gettingStartedBanner_->installEventFilter(this);
  // A panel built with shouldFlash set starts with the full outline and no animation; the pulse
  // belongs to later changes.
  static_cast<FlashOutline*>(outline_)->setWidth(outlineWidth_);
  // Three runs as one animation of 0 … 3: run k goes from → to for even k, to → from for odd k.
  flash_->setStartValue(0.0);
  // The number of runs has to be odd for the animation to end at flashTo_; with an even number the
  // last run would lead back to flashFrom_.
  flash_->setEndValue(static_cast<double>(flashRuns));
  flash_->setDuration(flashRuns * flashRunMs);
  connect(flash_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const double runs = value.toDouble();
    // At the end value 3.0 the floor is 3, and the limit makes that run 2 at progress 1, which
    // lands on flashTo_. In between, 1.5 is run 1 at progress 0.5: going from 0 to 3 px, the width
    // is then 1.5 px on its way back.
    const int run = std::min(static_cast<int>(std::floor(runs)), flashRuns - 1);
    const double eased = easeInOut().valueForProgress(runs - run);
    setOutlineWidth(run % 2 == 0 ? flashFrom_ + (flashTo_ - flashFrom_) * eased
                                 : flashTo_ + (flashFrom_ - flashTo_) * eased);
  });

  storeSubscription_ = store_.observe([this](const F::State&) { refresh(); });
  bootstrapSubscription_ = followOnGuiThread(store_.state().modelBootstrapState, this, [this] { refresh(); });
  settingsSubscription_ = followOnGuiThread(store_.state().kivSettings, this, [this] { refresh(); });
  refresh();
}

// Repeating the current value does nothing, so a caller may pass it on at every update without
// restarting the pulse.
void ModelDownloadView::setShouldFlash(bool shouldFlash) {
  if (shouldFlash == shouldFlash_) return;
  shouldFlash_ = shouldFlash;
  flash_->stop();
  // Starting from the width on screen avoids a jump when a pulse is interrupted. Switched off at
  // 1.2 px, the outline goes from 1.2 to 0, back to 1.2 and to 0. Both ends are set before start()
  // because the animation's handler reads them.
  flashFrom_ = outlineWidth_;
  flashTo_ = shouldFlash ? flashWidth : 0;
  flash_->start();
}

void ModelDownloadView::setOutlineWidth(qreal width) {
  outlineWidth_ = width;
  static_cast<FlashOutline*>(outline_)->setWidth(width);
}

void ModelDownloadView::refresh() {
  const F::State& state = store_.state();
  // A copy, so that the readiness, the error test and the error text below come from the same
  // moment although other threads may change the state.
  const ModelBootstrapState bootstrap = state.modelBootstrapState.get();

  const bool failed = !bootstrap.isModelReady && bootstrap.lastError && !bootstrap.lastError->empty();
  if (failed)
    failureBanner_->setBanner({QStringLiteral("Download failed"), QString::fromStdString(*bootstrap.lastError),
                               std::nullopt, AutoDownloadBanner::Style::error});
  failureBanner_->setVisible(failed);

  const bool noModel = !state.anyModelDownloaded() && !state.selectionCanTranscribe();
  if (noModel) {
    const AutoDownloadBanner banner = gettingStarted(state);
    // refresh() also runs for changes that have nothing to do with this banner; an equal one is
    // left alone.
    if (banner != gettingStartedBanner_->banner()) gettingStartedBanner_->setBanner(banner);
  }
  gettingStartedBanner_->setVisible(noModel);

  error_->setVisible(state.downloadError.has_value());
  if (state.downloadError) error_->setText(QStringLiteral("Download Error: ") + QString::fromStdString(*state.downloadError));
}

void ModelDownloadView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Asked once the event loop runs, with the list as it is then.
  QMetaObject::invokeMethod(this, [this] {
    // An empty list is the condition at each showing, so the models are asked for again if an
    // earlier request brought none. The call is tied to this widget and is dropped if the panel is
    // destroyed first.
    if (store_.state().availableModels.empty()) store_.send(F::fetchModels{});
  }, Qt::QueuedConnection);
}

bool ModelDownloadView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == gettingStartedBanner_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        placeOutline();
        break;
      default:
        break;
    }
  }
  // The event is passed on and not consumed; the banner still has to handle its own move, resize,
  // show or hide.
  return QWidget::eventFilter(watched, event);
}

void ModelDownloadView::placeOutline() {
  // isHidden() is the banner's own flag. Hiding the whole window leaves it unset, so the outline
  // is not switched off along with the window.
  outline_->setVisible(!gettingStartedBanner_->isHidden());
  // Both widgets are children of this panel, so the banner's geometry can be used without
  // converting coordinates.
  outline_->setGeometry(gettingStartedBanner_->geometry().adjusted(-FlashOutline::overhang, -FlashOutline::overhang,
                                                                   FlashOutline::overhang, FlashOutline::overhang));
  // The list and the error line are created after the outline and would otherwise be stacked above
  // it.
  outline_->raise();
}
