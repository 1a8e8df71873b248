#pragma once
// A system tray host (trayer, XEmbed) on the test display, along the top edge, started and stopped by its
// own process id. Its panel is only as wide as the icons docked in it: with one icon docked, the centre of
// its window is that icon (a docked icon's own geometry is not reported in screen coordinates).
#include <QByteArray>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include "TestSupport/ChildProcesses.h"

class Trayer {
 public:
  Trayer() {
    ChildProcesses::endWithTest(process_);
    process_.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                              "--transparent", "false", "--tint", "0x333333", "--SetDockType", "false",
                              "--SetPartialStrut", "false"});
    process_.waitForStarted(5000);
  }
  ~Trayer() {
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
    process_.waitForFinished(3000);
  }
  Trayer(const Trayer&) = delete;
  Trayer& operator=(const Trayer&) = delete;

  bool isRunning() const { return process_.state() == QProcess::Running; }

  // The panel's window on screen; empty until it is mapped.
  QRect panel() const {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(process_.processId())});
    search.waitForFinished(5000);
    QRect largest;
    for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
      if (id.trimmed().isEmpty()) continue;
      QProcess geometry;
      geometry.start("xdotool", {"getwindowgeometry", "--shell", QString::fromLatin1(id.trimmed())});
      geometry.waitForFinished(5000);
      QRect at;
      for (const QByteArray& line : geometry.readAllStandardOutput().split('\n')) {
        const int value = line.mid(line.indexOf('=') + 1).toInt();
        if (line.startsWith("X=")) at.moveLeft(value);
        if (line.startsWith("Y=")) at.moveTop(value);
        if (line.startsWith("WIDTH=")) at.setWidth(value);
        if (line.startsWith("HEIGHT=")) at.setHeight(value);
      }
      if (at.width() * at.height() > largest.width() * largest.height()) largest = at;
    }
    return largest;
  }

 private:
  QProcess process_;
};
