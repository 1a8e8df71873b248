/*
 * Maps the focused X11 window to an application record and builds the live Workspace from three
 * closures. The front-application closure shares ownership of the window reader, which is made on
 * first use. The other two only queue work on the application object's event loop, so they return
 * before any window is raised or the loop ends.
 */
#include "Murla/Clients/Workspace/Workspace.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <memory>
#include <utility>

#include "Murla/Platform/FocusWindow/X11FocusWindows.h"

std::optional<FrontApplication> frontApplication(const std::optional<FocusedWindow>& window) {
  if (!window) return std::nullopt;
  FrontApplication app;
  if (!window->className.empty()) {
    app.bundleID = window->className;
    app.name = window->className;
  }
  app.pid = window->pid.value_or(0);
  // A pid of 0 stands for unknown, so it identifies an application only together with a class.
  if (!app.bundleID && app.pid == 0) return std::nullopt;
  return app;
}

std::shared_ptr<MadeOnFirstUse<X11FocusWindows>> Workspace::focusWindowsOnFirstUse() {
  return std::make_shared<MadeOnFirstUse<X11FocusWindows>>([] { return std::make_shared<X11FocusWindows>(); });
}

Workspace Workspace::live(std::shared_ptr<MadeOnFirstUse<X11FocusWindows>> windows) {
  Workspace workspace;
  workspace.frontmostApplication = [windows = std::move(windows)] { return frontApplication((*windows)->focused()); };
  workspace.activateApplication = [] {
    QMetaObject::invokeMethod(qApp, [] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        window->raise();
        window->activateWindow();
      }
    }, Qt::QueuedConnection);
  };
  workspace.terminateApplication = [] {
    // exit, not quit: quit first asks every window to close, and the settings window only hides.
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  };
  return workspace;
}
