/*
 * Starts a detached copy of the program on qApp's thread and calls quit only once that start has
 * succeeded. The copy gets this process's id through an environment variable.
 */
#include "Murla/Clients/Relaunch/RelaunchClientLive.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>

#include <cstdint>

#include "MurlaCore/Logging/MurlaLog.h"

RelaunchClient liveRelaunch(QProcessEnvironment userEnvironment, QString program, std::function<void()> quit) {
  RelaunchClient client;
  client.relaunch = [userEnvironment, program, quit] {
    // Everything is captured by value, because the call may be queued and run after the outer
    // lambda is gone.
    QMetaObject::invokeMethod(qApp, [userEnvironment, program, quit] {
      // A copy, since the captured value is const here.
      auto environment = userEnvironment;
      environment.insert(relaunchOfVariable, QString::number(QCoreApplication::applicationPid()));
      QProcess process;
      process.setProgram(program);
      process.setProcessEnvironment(environment);
      qint64 pid = 0;
      if (!process.startDetached(&pid)) {
        // Quitting now would leave the user with no Murla at all: this one keeps running, its prompt shown.
        MurlaLog::app().error("Failed to relaunch, keeping this instance: %{public}s", process.errorString().toStdString());
        return;
      }
      MurlaLog::app().notice("Relaunching as process %ld", static_cast<std::int64_t>(pid));
      quit();
    });
  };
  return client;
}
