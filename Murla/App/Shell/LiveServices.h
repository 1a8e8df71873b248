#pragma once
// The live services of the application, registered in one dependency container for the root store.
// Create on the Qt main thread after the QApplication (several services connect to it).
#include <functional>
#include <memory>

#include <QProcessEnvironment>

#include "Murla/Features/App/AppFeature.h"
#include "MurlaCore/Shared/Dependencies.h"

class KeyEventMonitorClientLive;

struct LiveServices {
  Dependencies dependencies;
  // Kept to tell when the hotkey tap runs (the launch's "ready" moment).
  std::shared_ptr<KeyEventMonitorClientLive> keyMonitor;
  // Starts, off the caller's thread, what the services leave until the dictation hotkey is live (the
  // launch calls it once then, on the main thread): their connections to the audio server, the X server
  // and the buses, which on a busy machine would take turns with the hotkey's start.
  std::function<void()> startOnceTheHotkeyIsLive;
};

// userEnvironment: the environment the user started us with, handed to a relaunched instance.
LiveServices makeLiveServices(const QProcessEnvironment& userEnvironment);
