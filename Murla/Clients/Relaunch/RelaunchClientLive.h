#pragma once
// The live relaunch: program is started with the user's environment and told to wait until this instance
// has ended; once it is under way, quit is called. When it cannot be started, that is logged and this
// instance keeps running. The work is posted to the Qt main thread; relaunch returns at once.
#include <functional>

#include <QProcessEnvironment>
#include <QString>

#include "Murla/Clients/Relaunch/RelaunchClient.h"

// Set by a relaunch to the old instance's process id: the new instance waits until that one has ended.
inline constexpr char relaunchOfVariable[] = "MURLA_RELAUNCH_OF";

// userEnvironment: the environment the user started us with, handed to the new instance.
RelaunchClient liveRelaunch(QProcessEnvironment userEnvironment, QString program, std::function<void()> quit);
