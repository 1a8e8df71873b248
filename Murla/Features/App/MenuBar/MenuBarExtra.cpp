#include "Murla/Features/App/MenuBar/MenuBarExtra.h"

#include <algorithm>

#include <QCursor>
#include <QPen>
#include <QPainter>
#include <QSystemTrayIcon>

#include "Murla/Features/About/CheckForUpdatesViewModel.h"
#include "Murla/Features/SharedViews/Glyphs.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {
// A light ring along a disc's edge: the brand gradient alone is too dark to stand out from a dark panel
// (about 2:1 on near-black); the ring gives the outline its contrast there, the disc on light panels.
void paintRim(QPainter& painter, const QRectF& disc, qreal width) {
  painter.setPen(QPen(QColor(255, 255, 255, 230), width));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(disc.adjusted(width / 2, width / 2, -width / 2, -width / 2));
}

QPixmap iconPixmap(int side, bool updateAvailable) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal rim = std::max(1, side / 16);  // whole pixels: a fractional ring blurs into the panel
  const qreal markSide = side * 0.94;
  const QPointF centre(side / 2.0, side / 2.0);
  paintMurlaMark(painter, centre, markSide);
  paintRim(painter, QRectF(centre.x() - markSide / 2, centre.y() - markSide / 2, markSide, markSide), rim);
  if (updateAvailable) {
    // The badge is cut out of the mark with a clear gap around it, so it reads as a badge on any panel.
    const qreal badge = side * 0.5;
    const QRectF circle(side - badge, side - badge, badge, badge);
    const qreal gap = badge * 0.12;
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(circle.adjusted(-gap, -gap, gap, gap));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setBrush(Color::brandPurple());
    painter.drawEllipse(circle);
    paintRim(painter, circle, rim);
    paintGlyph(painter, Glyph::download, circle.adjusted(badge * 0.25, badge * 0.25, -badge * 0.25, -badge * 0.25),
               Qt::white);
  }
  return pixmap;
}
}  // namespace

QIcon menuBarIcon(bool updateAvailable) {
  QIcon icon;
  for (int side : {16, 18, 22, 24, 32, 48, 64}) icon.addPixmap(iconPixmap(side, updateAvailable));
  return icon;
}

MenuBarExtra::MenuBarExtra(MenuBarMenu::Items items, QObject* parent)
    : QObject(parent), menu_(std::make_unique<MenuBarMenu>(items)), tray_(new QSystemTrayIcon(this)) {
  tray_->setObjectName("trayIcon");
  if (items.updates) {
    badge_ = items.updates->isUpdateAvailable();
    connect(items.updates, &CheckForUpdatesViewModel::isUpdateAvailableChanged, this,
            [this](bool available) { setBadge(available); });
  }
  tray_->setIcon(menuBarIcon(badge_));
  tray_->setContextMenu(menu_.get());
  // A right click opens the menu through the host; a left click opens the same menu here.
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) menu_->popup(QCursor::pos());
  });
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    MurlaLog::app().notice("No system tray: the tray icon appears once a tray starts; launching Murla again "
                           "shows the settings window");
  tray_->show();
  MurlaLog::app().info("Tray icon requested");
}

MenuBarExtra::~MenuBarExtra() {
  tray_->setContextMenu(nullptr);
}

void MenuBarExtra::setBadge(bool updateAvailable) {
  if (badge_ == updateAvailable) return;
  badge_ = updateAvailable;
  tray_->setIcon(menuBarIcon(updateAvailable));
}
