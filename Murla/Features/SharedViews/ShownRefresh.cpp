#include "Murla/Features/SharedViews/ShownRefresh.h"

#include <QEvent>
#include <QWidget>

namespace {
// Hidden by the view's own hide or one of its ancestors' inside the window. A window not shown yet (or
// closed) does not count: what it holds is drawn as it would be shown, and its show reaches every hidden
// child only when that child itself is shown.
bool hiddenInWindow(const QWidget* view) {
  for (const QWidget* w = view; w && !w->isWindow(); w = w->parentWidget())
    if (w->isHidden()) return true;
  return false;
}
}  // namespace

ShownRefresh::ShownRefresh(QWidget* view, std::function<void()> refresh)
    : QObject(view), view_(view), refresh_(std::move(refresh)) {
  view_->installEventFilter(this);
}

void ShownRefresh::request() {
  if (hiddenInWindow(view_)) {
    pending_ = true;
    return;
  }
  pending_ = false;
  refresh_();
}

bool ShownRefresh::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::Show && pending_) {
    pending_ = false;
    refresh_();
  }
  return false;
}
