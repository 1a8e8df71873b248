/*
 * Shows the indicator view in a full-screen overlay whose visibility is driven by the region the
 * view reports. The constructor creates the native window, watches the screens and places the
 * window before it installs the region handler. From then on each report goes through applyRegion:
 * an empty region hides the window and stops the mouse polling, while any other shows it and
 * limits its pointer input to that region. Screen signals and the timer all end in placeOn, which
 * records the current screen.
 */
#include "Murla/Features/Transcription/Views/InvisibleWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "Murla/Platform/OverlayWindow/X11OverlayWindow.h"

namespace {
constexpr int followMs = 250;
}  // namespace

// With two 1920-wide screens side by side, x = 1919 gives 0 and x = 1920 gives 1, so a shared edge
// never matches both.
int InvisibleWindow::screenIndexContaining(const QList<QRect>& frames, QPoint point) {
  for (int i = 0; i < frames.size(); ++i)
    if (frames[i].contains(point)) return i;  // right and bottom edges are outside
  return -1;
}

InvisibleWindow::InvisibleWindow(TranscriptionView::StoreHandle store)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      view_(new TranscriptionView(std::move(store), this)) {
  setObjectName("invisibleWindow");
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_X11DoNotAcceptFocus);
  setFocusPolicy(Qt::NoFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  // The native window, created now so that its properties are set before it is first mapped.
  winId();
  // windowHandle() is null until winId() has created the native window, so this order matters.
  X11OverlayWindow::showOnAllDesktops(*windowHandle());

  follow_.setInterval(followMs);
  connect(&follow_, &QTimer::timeout, this, [this] { followScreenUnderMouse(); });
  connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
    watchScreen(screen);
    moveToScreenUnderMouse();
  });
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) {
    // Forget the pointer at once, as the screen object is going away; the re-placement waits for
    // the event loop.
    if (screen == currentScreen_) currentScreen_ = nullptr;
    QTimer::singleShot(0, this, [this] { moveToScreenUnderMouse(); });
  });
  for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);

  QScreen* initial = QGuiApplication::primaryScreen();
  if (!initial && !QGuiApplication::screens().isEmpty()) initial = QGuiApplication::screens().first();
  if (initial) placeOn(initial);
  moveToScreenUnderMouse();

  view_->setVisibleRegionHandler([this](const QRegion& region) { applyRegion(region); });
}

// The view is a child, deleted by the QWidget destructor after region_ and follow_ are gone, so a
// late report must not reach applyRegion.
InvisibleWindow::~InvisibleWindow() { view_->setVisibleRegionHandler(nullptr); }

void InvisibleWindow::watchScreen(QScreen* screen) {
  // A changed resolution or arrangement re-applies the frame even when the mouse stays on that screen.
  connect(screen, &QScreen::geometryChanged, this, [this] { moveToScreenUnderMouse(); });
}

QScreen* InvisibleWindow::screenUnderMouse() {
  const auto screens = QGuiApplication::screens();
  QList<QRect> frames;
  for (QScreen* s : screens) frames.append(s->geometry());
  const int index = screenIndexContaining(frames, QCursor::pos());
  return index >= 0 ? screens[index] : nullptr;
}

void InvisibleWindow::moveToScreenUnderMouse() {
  // With the mouse on no screen, the window stays where it is.
  if (QScreen* screen = screenUnderMouse()) placeOn(screen);
}

void InvisibleWindow::followScreenUnderMouse() {
  if (QScreen* screen = screenUnderMouse(); screen && screen != currentScreen_) placeOn(screen);
}

void InvisibleWindow::placeOn(QScreen* screen) {
  currentScreen_ = screen;
  if (windowHandle()) windowHandle()->setScreen(screen);
  setGeometry(screen->geometry());
}

void InvisibleWindow::applyRegion(const QRegion& region) {
  region_ = region;
  if (region.isEmpty()) {
    follow_.stop();
    hide();
    return;
  }
  if (isHidden()) {
    compositing_ = X11OverlayWindow::hasCompositingManager();
    moveToScreenUnderMouse();  // may report a newer region through this function: region_ holds the latest
  }
  // A nested report may have been empty and already hidden the window; going on would show it
  // again.
  if (region_.isEmpty()) return;
  if (!compositing_) {
    // Nothing blends the transparent pixels: keep only the banner's card.
    setMask(region_);
  } else if (!mask().isEmpty()) {
    // Drops a mask left from an earlier showing without compositing, which would clip the banner.
    clearMask();
  }
  if (isHidden()) {
    show();
    follow_.start();
  }
  if (windowHandle()) X11OverlayWindow::setInputRegion(*windowHandle(), region_);
}
