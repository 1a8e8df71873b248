#pragma once
// The live key-event monitor over one KeyMonitor back end. It keeps the handler tables, runs the tap only
// while a handler is registered and both permissions are granted, polls the two permissions every 100 ms
// while monitoring is wanted (suspending the tap when one goes away and restarting it when it comes
// back), and publishes what it knows into the shared "hotkeyPermissionState". The poll ends once the
// back end's answers are final and the tap runs (X11: nothing can take the permissions away), so that an
// idle application does not wake ten times a second.
//
// Threads: the handler tables and permission flags are guarded by one reader-writer lock; the tap is
// started and suspended only on the monitor's own serial executor ("the tap thread"); handlers run on
// the back end's event thread; the permission poll runs on a thread of its own and sleeps through the
// injected clock. Create it with std::make_shared (tokens refer to it weakly).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClient.h"
#include "Murla/Platform/Keys/KeyMonitor.h"
#include "MurlaCore/Permissions/HotkeyPermissionState.h"
#include "MurlaCore/Shared/SerialExecutor.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Shared/Uuid.h"
#include "MurlaCore/Store/Clock.h"

class KeyEventMonitorClientLive : public std::enable_shared_from_this<KeyEventMonitorClientLive> {
 public:
  static constexpr std::chrono::nanoseconds trustCheckInterval = std::chrono::milliseconds(100);

  KeyEventMonitorClientLive(std::unique_ptr<KeyMonitor> tap, Clock clock);
  ~KeyEventMonitorClientLive();
  KeyEventMonitorClientLive(const KeyEventMonitorClientLive&) = delete;
  KeyEventMonitorClientLive& operator=(const KeyEventMonitorClientLive&) = delete;

  // The record forwarding to this monitor (holding it strongly).
  KeyEventMonitorClient record();

  Subscription listenForKeyPress(std::function<void(const KeyEvent&)> callback);
  KeyEventMonitorToken handleKeyEvent(KeyEventMonitorClient::KeyHandler handler);
  KeyEventMonitorToken handleInputEvent(KeyEventMonitorClient::InputHandler handler);
  void startMonitoring();
  void stopMonitoring();

  // For tests and diagnostics. isMonitoring waits for the tap thread's queued work first.
  bool isMonitoring();
  bool wantsMonitoring() const;
  // Whether the permission poll runs (monitoring is wanted and the answers may still change).
  bool isTrustPollRunning() const;
  // Whether a handler of input events (the dictation hotkey's) is installed.
  bool hasInputHandler() const;
  // Permission checks the poll has finished since construction.
  std::uint64_t completedTrustChecks() const { return completedTrustChecks_.load(); }
  // Times the tap thread has started or stopped the tap as wanted (or found it could not start it).
  std::uint64_t completedSyncs() const { return completedSyncs_.load(); }

 private:
  enum class HandlerKind { key, input };
  struct Handlers {
    std::vector<std::shared_ptr<const KeyEventMonitorClient::KeyHandler>> key;
    std::vector<std::shared_ptr<const KeyEventMonitorClient::InputHandler>> input;
  };
  struct Entry {
    HandlerKind kind;
    std::shared_ptr<const KeyEventMonitorClient::KeyHandler> keyHandler;
    std::shared_ptr<const KeyEventMonitorClient::InputHandler> inputHandler;
    std::vector<HotKey> swallowable;
  };
  struct Poll {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  KeyEventMonitorToken addHandler(Entry entry);
  void removeHandler(const Uuid& id);
  void setSwallowable(const Uuid& id, std::vector<HotKey> chords);
  KeyEventMonitorToken makeToken(const Uuid& id);

  // Both need mutex_ held exclusively.
  void wantMonitoringLocked();
  void unwantMonitoringLocked();
  void rebuildSnapshotLocked();
  std::vector<HotKey> swallowableUnionLocked() const;

  bool shouldMonitor() const;
  bool hasHandlers() const;

  void ensureAccessibilityTrust(bool prompt);
  void publishPermissions(bool accessibility, bool inputMonitoring);
  void syncMonitoringState(std::string reason);
  void syncNow(const std::string& reason);  // on the tap thread
  void startEventTap(const std::string& reason);
  void suspendEventTap(const std::string& reason);
  bool eventTapCallback(const TapEvent& event);

  void trustMonitorLoop(std::stop_token stop);
  bool trustIsSettled();
  void handlePermissionUpdate(bool accessibility, bool inputMonitoring, const std::string& reason);

  std::unique_ptr<KeyMonitor> tap_;
  Clock clock_;
  Shared<HotkeyPermissionState> hotkeyPermissionState_;

  mutable std::shared_mutex mutex_;
  std::unordered_map<Uuid, Entry> handlers_;
  std::shared_ptr<const Handlers> snapshot_ = std::make_shared<const Handlers>();
  bool wantsMonitoring_ = false;
  bool accessibilityTrusted_ = false;
  bool inputMonitoringTrusted_ = false;
  std::unique_ptr<Poll> trustMonitor_;
  std::vector<std::unique_ptr<Poll>> retiredPolls_;

  std::atomic<bool> hasPromptedForAccessibilityTrust_ = false;
  std::atomic<std::uint64_t> completedTrustChecks_ = 0;
  std::atomic<std::uint64_t> completedSyncs_ = 0;
  std::atomic<bool> shuttingDown_ = false;
  bool isMonitoring_ = false;  // tap thread only

  // Last members: destroyed first, while everything their jobs use still exists.
  SerialExecutor deliveryExecutor_{"KeyEventMonitor.stream"};
  SerialExecutor tapExecutor_{"KeyEventMonitor.tap"};
};
