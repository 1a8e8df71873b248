#pragma once
// The live permission service on Linux. There are no system prompts here: a status is what the desktop
// allows right now, and a request looks again.
//   microphone       a PulseAudio server answers
//   Accessibility    the key back end of this session can post key events (XTest, or /dev/uinput)
//   Input Monitoring the key back end can observe global keys (XInput2, or a readable keyboard)
// Opening a permission's "settings" shows our own help for this desktop. Activation events come from the
// Qt application state.
//
// Construct it on the Qt main thread (it connects to the application object). Once followMicrophone() was
// called, the microphone status is answered from what the service keeps current (it follows the audio
// server off the caller's thread), so asking never waits for a slow server; before that, and until the
// first answer has come, a status asks the server itself. Requests run one at a time on the service's executor; the two key checks run on the caller's
// thread.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <QObject>

#include "Murla/Clients/Permissions/PermissionClient.h"
#include "Murla/Platform/Permissions/PermissionHelp.h"
#include "MurlaCore/Shared/SerialExecutor.h"

// The questions the service asks the desktop; the live ones ask PulseAudio and the key back end.
// microphoneAnswers may wait for the audio server (a few seconds at most).
struct PermissionChecks {
  std::function<bool()> microphoneAnswers;
  // Keeps the answer of microphoneAnswers current without asking: calls back (on any thread) with it once
  // known and at each change, until the subscription ends. Unset: each microphone status asks.
  std::function<Subscription(std::function<void(bool)>)> followMicrophone;
  std::function<bool()> canPostKeys;
  std::function<bool()> canObserveKeys;
  // For the log: which key back end answers ("X11", "evdev").
  std::string keyBackend;
  std::function<void(PermissionKind)> openHelp;
};

class PermissionClientLive : public std::enable_shared_from_this<PermissionClientLive> {
 public:
  // Create it with std::make_shared (subscriptions refer to it weakly).
  explicit PermissionClientLive(PermissionChecks checks);
  ~PermissionClientLive();

  static std::shared_ptr<PermissionClientLive> live();
  // Starts following the audio server (once; later calls do nothing). The application does once its
  // hotkey is live: the connection it opens takes turns with the hotkey's start on a busy machine.
  void followMicrophone();
  static PermissionClient record(std::shared_ptr<PermissionClientLive> service);

  PermissionStatus microphoneStatus();
  PermissionStatus accessibilityStatus();
  PermissionStatus inputMonitoringStatus();
  bool requestMicrophone();
  void requestAccessibility();
  bool requestInputMonitoring();
  void openMicrophoneSettings();
  void openAccessibilitySettings();
  void openInputMonitoringSettings();
  Subscription observeAppActivation(PermissionClient::ActivationHandler handler);

 private:
  void yield(AppActivation activation);  // main thread
  void flush();                          // main thread

  PermissionChecks checks_;
  QObject context_;  // lives on the main thread; its connections die with it

  std::mutex mutex_;
  std::deque<AppActivation> pending_;
  std::map<std::uint64_t, PermissionClient::ActivationHandler> readers_;
  std::uint64_t nextReader_ = 0;
  bool wasActive_ = false;

  SerialExecutor executor_{"Permissions"};

  enum class Known { no, answers, silent };
  std::atomic<Known> microphone_ = Known::no;
  std::once_flag following_;
  Subscription microphoneFollower_;  // last: ends before anything it writes goes
};
