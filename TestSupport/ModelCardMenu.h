#pragma once
// Chooses an item of a model card's context menu in view tests: the menu is opened by a context-menu
// event at the card, as a right click would, the item with this text is triggered and the menu closed.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPoint>
#include <QString>
#include <gtest/gtest.h>

#include "Murla/Features/Settings/ModelCards/ModelCardView.h"

inline void chooseFromCardMenu(ModelCardView* card, const QString& text) {
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(30, 20), card->mapToGlobal(QPoint(30, 20)));
  QApplication::sendEvent(card, &event);
  QMenu* menu = card->openMenu();
  ASSERT_NE(menu, nullptr);
  for (QAction* action : menu->actions())
    if (action->text() == text) action->trigger();
  menu->close();
}
