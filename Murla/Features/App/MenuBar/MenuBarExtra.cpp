#include "Murla/Features/App/MenuBar/MenuBarExtra.h"

#include <QCursor>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

#include "Murla/Features/About/CheckForUpdatesViewModel.h"
#include "Murla/Features/SharedViews/Glyphs.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {
QPixmap iconPixmap(int side, bool updateAvailable) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The mark's gradient disc with white bars reads on light and dark panels alike.
  paintMurlaMark(painter, QPointF(side / 2.0, side / 2.0), side * 0.94);
  if (updateAvailable) {
    const qreal badge = side * 0.5;
    const QRectF circle(side - badge, side - badge, badge, badge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 217));
    painter.drawEllipse(circle);
    QPainterPath disc;
    disc.addEllipse(circle.adjusted(badge * 0.12, badge * 0.12, -badge * 0.12, -badge * 0.12));
    painter.fillPath(disc, Color::brandPurple());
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
