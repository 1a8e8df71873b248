/*
 * Fills a Workspace with working functions: one asks the X server for the front application, the
 * other two post their work to the Qt application's event loop.
 */
#include "Murla/Platform/Workspace/Workspace.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include "Murla/Platform/Workspace/X11FrontApplication.h"

Workspace Workspace::live() {
  Workspace workspace;
  workspace.frontmostApplication = [] { return X11FrontApplication::query(); };
  workspace.activateApplication = [] {
    // Queued, so widgets are touched on the thread qApp lives in.
    QMetaObject::invokeMethod(qApp, [] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        window->raise();
        window->activateWindow();
      }
    }, Qt::QueuedConnection);
  };
  workspace.terminateApplication = [] {
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  };
  return workspace;
}
