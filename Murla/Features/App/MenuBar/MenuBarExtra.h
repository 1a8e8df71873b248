#pragma once
// Murla's icon in the system tray (StatusNotifierItem where the desktop has a watcher, else the XEmbed
// tray) and the menu it opens on a left or a right click. The icon is our mark, with a small download
// badge at its lower right while an update is available; it has no tooltip.
//
// Without a tray host (a desktop that has none) the icon is still asked for, which is logged: a host
// started later takes it, and until then a second launch is the way to the settings window.
// GUI thread only.
#include <QIcon>
#include <QObject>
#include <memory>

#include "Murla/Features/App/MenuBar/MenuBarMenu.h"

class QSystemTrayIcon;

// The tray icon: the mark fitted into each common slot size, with the update badge when asked.
QIcon menuBarIcon(bool updateAvailable);

class MenuBarExtra : public QObject {
 public:
  explicit MenuBarExtra(MenuBarMenu::Items items, QObject* parent = nullptr);
  ~MenuBarExtra() override;

  MenuBarMenu* menu() const { return menu_.get(); }
  QSystemTrayIcon* trayIcon() const { return tray_; }
  bool showsUpdateBadge() const { return badge_; }

 private:
  void setBadge(bool updateAvailable);

  std::unique_ptr<MenuBarMenu> menu_;
  QSystemTrayIcon* tray_;
  bool badge_ = false;
};
