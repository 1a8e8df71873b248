#include "TestSupport/WindowManager.h"

#include <QTest>

#include "TestSupport/ChildProcesses.h"
#include "TestSupport/GtkEditor.h"

bool WindowManager::runs() {
  const auto named = programOutput("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
  const auto at = named.indexOf("# ");
  if (!named.contains("window id") || at < 0) return false;
  const QString window = QString::fromUtf8(named.mid(at + 2));
  return programOutput("xprop", {"-id", window, "_NET_SUPPORTING_WM_CHECK"}).endsWith(window.toUtf8());
}

WindowManager::WindowManager() {
  ChildProcesses::endWithTest(process_);
  process_.start("openbox", {"--sm-disable"});
  if (!process_.waitForStarted(10000)) return;
  ready_ = QTest::qWaitFor(runs, 20000);
}

void WindowManager::crash() {
  process_.kill();
  process_.waitForFinished(5000);
}

WindowManager::~WindowManager() {
  process_.terminate();
  if (!process_.waitForFinished(5000)) crash();
  // The names a manager sets on the root (_NET_ACTIVE_WINDOW, _NET_SUPPORTED, its own) stay after it;
  // clients such as Qt would go on asking a manager that is gone.
  for (const QByteArray& line : programOutput("xprop", {"-root"}).split('\n')) {
    const QByteArray name = line.left(line.indexOf('('));
    if (name.startsWith("_NET_") || name.startsWith("_OB_")) programOutput("xprop", {"-root", "-remove", QString::fromUtf8(name)});
  }
}
