#pragma once
// The application shell: the one root store (appStore) and the launch sequence, in this order:
//   1. diagnostics log  2. the "cache" folder and XDG_CACHE_HOME  3. under tests: stop here
//   4. preload the sound effects, then switch them on or off from the settings (started in step 10)
//   5. launched at login? (the marker our autostart entry sets)  6. log the launch
//   7. taskbar policy from "showDockIcon", reapplied on "UpdateAppMode"  8. (its observation)
//   9. queue: send the dictation's `task` (which installs the hotkey handler)  10. once the hotkey
//      works (presentWhatAwaitedTheHotkey, the one place where that work starts): the services' own
//      connections (LiveServices::startOnceTheHotkeyIsLive), the root feature's `task` (its permission
//      checks, the paste-last hotkey and the model check), the sound effects' preloading, the indicator
//      window, the tray icon and, unless launched at login, the settings window and the application in
//      front
// The queued step runs once the sequence has returned. The indicator window, the tray icon and the
// settings window come after the hotkey handler is running (or its tap was tried and cannot run yet):
// building them holds the GUI thread, and a hotkey pressed at launch comes first (the indicator shows
// the dictation's state as it is when the window is built). The tray icon and its menu exist from then
// on (the first thing the user sees at a login launch).
// At quit no dictation starts any more, a dictation being transcribed is waited for (a bounded time) and
// filed, the effects are stopped, the recording service is cleaned up and the files are written.
// Main thread only.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QProcessEnvironment>

#include "Murla/App/Shell/LiveServices.h"
#include "Murla/Features/App/AppFeature.h"
#include "Murla/Features/App/MenuBar/MenuBarExtra.h"
#include "Murla/Features/App/MenuBar/MenuBarMicrophoneModel.h"
#include "Murla/Features/App/Views/SettingsWindow.h"
#include "Murla/Features/Transcription/Views/InvisibleWindow.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Shared/Subscription.h"
#include "MurlaCore/Store/Store.h"

using AppStore = Store<AppFeature::State, AppFeature::Action>;

// The environment variable our autostart entry sets in its Exec line.
inline constexpr char loginLaunchVariable[] = "MURLA_LAUNCHED_AT_LOGIN";
// Set (to "1") by a test runner that links the shell: the launch stops after the cache folder.
inline constexpr char underTestsVariable[] = "MURLA_UNDER_TESTS";

// Creates the storage folder's "cache" folder and points XDG_CACHE_HOME at it; logs and goes on when it
// cannot.
void configureLocalCaches();
// Whether the marker of a login launch is set (and takes it out of our environment, so that programs we
// start do not inherit it).
bool isLaunchedAsLoginItem();

class MurlaAppDelegate : public QObject {
 public:
  MurlaAppDelegate(QProcessEnvironment userEnvironment, std::chrono::steady_clock::time_point processStart);
  ~MurlaAppDelegate() override;

  void applicationDidFinishLaunching();
  void applicationWillTerminate();
  // Another launch asked the running application to show itself.
  void applicationShouldHandleReopen();
  // Shows the settings window, creating it the first time; the same window for the life of the process.
  void presentSettingsView();
  SettingsWindow* settingsWindow() const { return settingsWindow_.get(); }
  MenuBarExtra* menuBarExtra() const { return menuBarExtra_.get(); }

 private:
  AppStore& appStore();
  void presentMainView();
  void presentMenuBarExtra();
  LinkOpener linkOpener() const;
  void updateDockIcon();
  void handleAppModeUpdate();
  void reportReadyWhenHotkeyRuns();
  void presentWhatAwaitedTheHotkey();
  void awaitTheDictationBeingTranscribed();
  // The windows, then the store (which stops its effects and waits for them).
  void releaseStore();

  QProcessEnvironment userEnvironment_;
  std::chrono::steady_clock::time_point processStart_;
  std::optional<LiveServices> services_;
  QtMainExecutor main_;
  std::unique_ptr<AppStore> store_;
  std::unique_ptr<InvisibleWindow> invisibleWindow_;
  std::unique_ptr<SettingsWindow> settingsWindow_;
  std::unique_ptr<MenuBarMicrophoneModel> microphones_;
  std::unique_ptr<MenuBarExtra> menuBarExtra_;
  bool launchedAtLogin_ = false;
  // The launch makes the tray icon and opens the settings window once the hotkey works (or its tap was
  // tried and cannot run yet).
  bool restAwaitsHotkey_ = false;
  bool settingsWindowAwaitsHotkey_ = false;
  // Decoding the sound effects waits for the hotkey as well.
  std::function<void()> preloadSounds_;
  Shared<MurlaSettings> kivSettings_{settingsFileKey()};
  Subscription appModeObservation_;
};
