#pragma once
// The live services of the application, registered in one dependency container for the root store.
// Create on the Qt main thread after the QApplication (several services connect to it).
#include <functional>
#include <memory>

#include <QProcessEnvironment>

#include "Murla/Features/App/AppFeature.h"
#include "MurlaCore/Shared/Dependencies.h"

class KeyEventMonitorClientLive;

// Set by a relaunch to the old instance's process id: the new instance waits until that one has ended.
inline constexpr char relaunchOfVariable[] = "MURLA_RELAUNCH_OF";

struct LiveServices {
  Dependencies dependencies;
  // Kept to tell when the hotkey tap runs (the launch's "ready" moment).
  std::shared_ptr<KeyEventMonitorClientLive> keyMonitor;
};

// userEnvironment: the environment the user started us with, handed to a relaunched instance.
LiveServices makeLiveServices(const QProcessEnvironment& userEnvironment);

// Starting Murla afresh: program is started with the user's environment and told to wait until this
// instance has ended; once it is under way, quit is called. When it cannot be started, that is logged and
// this instance keeps running.
RelaunchClient liveRelaunch(QProcessEnvironment userEnvironment, QString program, std::function<void()> quit);
