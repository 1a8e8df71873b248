/*
 * Lays a cover holding the onboarding view over a host widget while the first run is open, and
 * gives the host back afterwards. A change of the store or the settings leads to render, which
 * weighs the flag against cover_ and presents or dismisses, so further changes leave a standing
 * sheet at its step. The children disabled by the sheet are kept in disabled_, and only those are
 * enabled again. In between, an event filter on the host keeps the cover fitted and on top.
 */
#include "Murla/Features/Onboarding/Views/OnboardingSheet.h"

#include <QChildEvent>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "Murla/Features/Onboarding/Views/OnboardingView.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"

namespace {

// Dims the host and casts the sheet's shadow; takes every click that misses the sheet.
class SheetCover : public QWidget {
 public:
  SheetCover(OnboardingStore store, QWidget* host) : QWidget(host) {
    setObjectName("onboardingCover");
    setAttribute(Qt::WA_NoMousePropagation);
    sheet_ = new OnboardingView(std::move(store), this);
    setGeometry(host->rect());
  }
  OnboardingView* sheet() const { return sheet_; }

 protected:
  // Showing the cover delivers its first resize, which gives the sheet its place. In a host of
  // 1000 × 700 the sheet's top left corner lands at (200, 80); in one narrower than 600 px, x is
  // negative and both sides are cut off.
  void resizeEvent(QResizeEvent*) override {
    QRect frame(QPoint(), OnboardingView::size);
    frame.moveCenter(rect().center());
    sheet_->setGeometry(frame);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(sheet_->geometry()), 12, 12);
    paintSoftShadow(painter, shape, QColor(0, 0, 0, 110), 24, QPointF(0, 8));
  }
  // Clicks and wheel turns beside the sheet go nowhere.
  void mousePressEvent(QMouseEvent*) override {}
  void mouseReleaseEvent(QMouseEvent*) override {}
  void mouseDoubleClickEvent(QMouseEvent*) override {}
  void wheelEvent(QWheelEvent*) override {}

 private:
  OnboardingView* sheet_;
};

bool isCompleted(const OnboardingFeature::State& state) {
  return state.kivSettings.read([](const MurlaSettings& s) { return s.hasCompletedFirstRun; });
}

}  // namespace

OnboardingSheet::OnboardingSheet(OnboardingStore store, QWidget* host)
    : QObject(host), store_(std::move(store)), host_(host), follower_(this, store_, [this] { render(); }) {
  host->installEventFilter(this);
  render();
}

OnboardingSheet::~OnboardingSheet() { dismiss(); }

OnboardingView* OnboardingSheet::view() const {
  return cover_ ? static_cast<SheetCover*>(cover_.data())->sheet() : nullptr;
}

void OnboardingSheet::render() {
  if (isCompleted(store_.state())) dismiss();
  else if (!cover_) present();
}

void OnboardingSheet::present() {
  if (!host_) return;
  for (QObject* child : host_->children())
    if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) disable(widget);
  auto* cover = new SheetCover(store_, host_);
  cover_ = cover;
  cover->raise();
  cover->show();
  cover->sheet()->setFocus(Qt::OtherFocusReason);
}

void OnboardingSheet::dismiss() {
  if (!cover_) return;
  // Read before the cover is hidden, since hiding it moves the focus. No focus at all counts as
  // the sheet's.
  QWidget* focus = cover_->window()->focusWidget();
  const bool keyboardInSheet = !focus || focus == cover_ || cover_->isAncestorOf(focus);
  // Done or Skip may still be on the stack (their click ended the first run): the cover goes later.
  cover_->hide();
  cover_->deleteLater();
  cover_ = nullptr;
  // Enabled before the focus moves, because focusFirstOf passes over disabled widgets.
  for (const auto& widget : disabled_)
    if (widget) widget->setEnabled(true);
  disabled_.clear();
  // The keyboard goes on at the start of the host's tab order rather than nowhere.
  if (keyboardInSheet && host_) focusFirstOf(host_);
}

void OnboardingSheet::focusFirstOf(QWidget* host) {
  QWidget* window = host->window();
  // The focus chain is a ring, so the walk ends back at the window; if no widget fits, the focus
  // stays as it is.
  for (QWidget* widget = window->nextInFocusChain(); widget && widget != window; widget = widget->nextInFocusChain())
    if (host->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
        widget->isVisibleTo(window)) {
      widget->setFocus(Qt::TabFocusReason);
      return;
    }
}

void OnboardingSheet::disable(QWidget* widget) {
  // A child that was already disabled is not recorded, so dismiss leaves it disabled. Asking
  // relative to the host ignores whether the host itself is disabled.
  if (widget == cover_ || !widget->isEnabledTo(host_)) return;
  widget->setEnabled(false);
  disabled_.emplace_back(widget);
}

bool OnboardingSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ && cover_) {
    if (event->type() == QEvent::Resize) {
      cover_->setGeometry(host_->rect());
    } else if (event->type() == QEvent::ChildPolished) {
      // Content the host adds while the sheet is up goes under the cover, disabled.
      auto* widget = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
      if (widget && widget != cover_ && !widget->isWindow()) {
        disable(widget);
        cover_->raise();
      }
    }
  }
  return QObject::eventFilter(watched, event);
}
