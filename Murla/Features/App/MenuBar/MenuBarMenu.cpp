/*
 * Fills the tray menu from the shared settings and history and makes its shortcuts work while it
 * is open. The constructor builds the items once and each aboutToShow builds them again, so a new
 * transcript or hotkey appears at the next opening. Pointers to its items and submenus hold only
 * until the next rebuild().
 */
#include "Murla/Features/App/MenuBar/MenuBarMenu.h"

#include <QKeyEvent>

#include "Murla/Features/About/CheckForUpdatesView.h"
#include "Murla/Features/App/MenuBar/MenuBarItems.h"
#include "MurlaCore/Logging/MurlaLog.h"

MenuBarMenu::MenuBarMenu(Items items, QWidget* parent) : QMenu(parent), items_(std::move(items)) {
  setObjectName("trayMenu");
  connect(this, &QMenu::aboutToShow, this, [this] {
    rebuild();
    MurlaLog::app().info("Tray menu shown");
  });
  rebuild();
}

void MenuBarMenu::rebuild() {
  clear();
  // clear() removes the submenus' entries but leaves the submenus themselves, which would pile up
  // with each showing.
  for (QMenu* submenu : submenus_) {
    submenu->setParent(nullptr);  // gone from the menu at once; deleted once the event that got us here is over
    submenu->deleteLater();
  }
  submenus_.clear();

  if (items_.updates) addAction(new CheckForUpdatesView(*items_.updates, this));
  addCopyLastTranscriptButton(*this, items_.history, items_.settings, items_.pasteboard, items_.sounds);
  addSeparator();
  if (items_.microphones) submenus_.push_back(addMicrophonePicker(*this, items_.settings, *items_.microphones));
  submenus_.push_back(addAppearancePicker(*this, items_.settings));
  addSeparator();
  QAction* settings = addAction("Settings...");
  settings->setObjectName("settings");
  settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  // The callback is copied into the connection; if it is empty, the item does nothing.
  connect(settings, &QAction::triggered, this, [present = items_.presentSettings] {
    if (present) present();
  });
  addSeparator();
  QAction* quit = addAction("Quit");
  quit->setObjectName("quit");
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quit, &QAction::triggered, this, [quit = items_.quit] {
    if (quit) quit();
  });
}

void MenuBarMenu::keyPressEvent(QKeyEvent* event) {
  const QKeySequence pressed(event->keyCombination());
  if (!event->modifiers().testAnyFlags(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    QMenu::keyPressEvent(event);  // plain keys move through the menu
    return;
  }
  // The first enabled match wins; without one, the key goes on to QMenu. Items inside the submenus
  // are not searched.
  for (QAction* action : actions()) {
    if (!action->isEnabled() || action->shortcut().isEmpty() || action->shortcut() != pressed) continue;
    close();
    action->trigger();
    return;
  }
  QMenu::keyPressEvent(event);
}
