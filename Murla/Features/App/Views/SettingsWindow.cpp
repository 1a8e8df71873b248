#include "Murla/Features/App/Views/SettingsWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>
#include <utility>

#include "Murla/Platform/WindowHints/X11WindowHints.h"

SettingsWindow::SettingsWindow(AppStoreView store, AppView::Pages pages, Commands commands, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      view_(new AppView(std::move(store), std::move(pages), this)) {
  setObjectName("settingsWindow");
  setFixedSize(side, side);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  view_->installEventFilter(this);
  view_->setOnPageShown([this](AppFeature::ActiveTab tab) { setWindowTitle(tabTitle(tab) + " — Murla"); });

  // There is no application menu bar: the window answers its two commands itself.
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  quit->setContext(Qt::WindowShortcut);
  connect(quit, &QShortcut::activated, this, [quit = commands.quit] {
    if (quit) quit();
  });
  auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
  settings->setContext(Qt::WindowShortcut);
  connect(settings, &QShortcut::activated, this, [present = commands.presentSettings] {
    if (present) present();
  });
}

void SettingsWindow::present() {
  if (!centred_) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) move(screen->availableGeometry().center() - QPoint(side / 2, side / 2));
    centred_ = true;
  }
  winId();  // the native window exists before it is mapped, so its hints go with the first map
  applyTaskbarHints();
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void SettingsWindow::setShownInTaskbar(bool shown) {
  if (shown == shownInTaskbar_) return;
  shownInTaskbar_ = shown;
  if (windowHandle()) applyTaskbarHints();
}

void SettingsWindow::applyTaskbarHints() {
  if (QWindow* window = windowHandle()) X11WindowHints::setSkipTaskbarAndPager(*window, !shownInTaskbar_);
}

void SettingsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt writes its own states when it maps the window and keeps ours; a first show through show() alone
  // still gets them here, before the window manager looks.
  if (!event->spontaneous()) applyTaskbarHints();
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
  // A closed window would give up its native window (and the next show would make another): hiding keeps
  // the one window, with its position and view state. (So the application ends with exit(), not quit(),
  // which asks every window to close and gives up when one refuses.)
  event->ignore();
  hide();
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::Paint && onFirstPaint_) {
    // After this paint: the call may be slow (it logs), and the paint is what it reports.
    QMetaObject::invokeMethod(this, std::exchange(onFirstPaint_, {}), Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}
