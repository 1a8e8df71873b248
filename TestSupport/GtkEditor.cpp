#include "TestSupport/GtkEditor.h"

#include <QProcessEnvironment>

#include "TestSupport/ChildProcesses.h"
#include "TestSupport/WindowManager.h"

QByteArray programOutput(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  process.waitForFinished(20000);
  return process.readAllStandardOutput().trimmed();
}

GtkEditor::GtkEditor() {
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert("NO_AT_BRIDGE", "0");
  process_.setProcessEnvironment(environment);
  ChildProcesses::endWithTest(process_);
  process_.start("mousepad", {"--disable-server"});
  if (!process_.waitForStarted(10000)) return;
  // xdotool's --sync waits without end; the time limit covers a mousepad that never shows a window.
  QProcess search;
  search.start("timeout", {"30", "xdotool", "search", "--sync", "--onlyvisible", "--pid",
                           QString::number(process_.processId())});
  search.waitForFinished(40000);
  window_ = QString::fromUtf8(search.readAllStandardOutput().trimmed().split('\n').value(0));
}

GtkEditor::~GtkEditor() {
  process_.kill();
  process_.waitForFinished(5000);
}

namespace {

// Runs a program to its end; whether it ended with status 0.
bool succeeds(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

bool GtkEditor::focus() {
  if (!isReady()) return false;
  // A window manager decides the focus itself and is asked through activation; without one, focus is set directly.
  return WindowManager::runs() ? succeeds("xdotool", {"windowactivate", "--sync", window_})
                             : succeeds("xdotool", {"windowfocus", "--sync", window_});
}

QString GtkEditor::text() {
  auto focused = accessibility_.focusedElement(pid());
  if (!focused) return "<no focused element>";
  return QString::fromStdString(accessibility_.text(focused->element).value_or("<no text>"));
}
