/*
 * Passes key and mouse events from one tap to the registered handlers, and runs that tap while it
 * is wanted, permitted and has a handler. Registrations, wishes and permission answers are kept
 * under mutex_; a change that may start or stop the tap then sends a sync to tapExecutor_, the
 * only place where isMonitoring_ is touched. Events arrive in eventTapCallback and are served from
 * snapshot_, a list that is replaced and never edited, so handlers run without the lock. A poll
 * thread follows the permissions until their answers are final and the tap runs, or monitoring is
 * no longer wanted.
 */
#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClientLive.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "MurlaCore/Logging/MurlaLog.h"

namespace {
const Logger& log() { return MurlaLog::keyEvent(); }
}  // namespace

KeyEventMonitorClientLive::KeyEventMonitorClientLive(std::unique_ptr<KeyMonitor> tap, Clock clock)
    : tap_(std::move(tap)), clock_(std::move(clock)), hotkeyPermissionState_(hotkeyPermissionStateKey()) {
  log().info("Initializing HotKeyClient with %{public}s tap.", std::string(tap_->backendName()));
}

KeyEventMonitorClientLive::~KeyEventMonitorClientLive() {
  // Set before anything is stopped: from here on wantMonitoringLocked starts no new poll and
  // startEventTap installs no tap.
  shuttingDown_ = true;
  std::vector<std::unique_ptr<Poll>> polls;
  {
    // The polls are moved out under the lock but joined after it is released. A poll takes mutex_
    // to publish permissions, so joining it with the lock held could deadlock.
    std::unique_lock lock(mutex_);
    if (trustMonitor_) polls.push_back(std::move(trustMonitor_));
    for (auto& poll : retiredPolls_) polls.push_back(std::move(poll));
    retiredPolls_.clear();
  }
  // All polls are told to stop before the first join, so they wind down together instead of one
  // after another.
  for (auto& poll : polls) poll->thread.request_stop();
  polls.clear();  // joins
  // Comes after the joins, because a poll may still start the tap or wait for this executor until
  // it has ended.
  tapExecutor_.run([this] {
    if (isMonitoring_) tap_->stop();
    isMonitoring_ = false;
  });
}

KeyEventMonitorClient KeyEventMonitorClientLive::record() {
  // Each closure holds a shared reference, so the monitor lives as long as any copy of the
  // client's operations. This needs an object already owned by a shared_ptr.
  auto self = shared_from_this();
  KeyEventMonitorClient client;
  client.listenForKeyPress = [self](std::function<void(const KeyEvent&)> callback) {
    return self->listenForKeyPress(std::move(callback));
  };
  client.handleKeyEvent = [self](KeyEventMonitorClient::KeyHandler handler) {
    return self->handleKeyEvent(std::move(handler));
  };
  client.handleInputEvent = [self](KeyEventMonitorClient::InputHandler handler) {
    return self->handleInputEvent(std::move(handler));
  };
  client.startMonitoring = [self] { self->startMonitoring(); };
  client.stopMonitoring = [self] { self->stopMonitoring(); };
  return client;
}

// MARK: Handlers

Subscription KeyEventMonitorClientLive::listenForKeyPress(std::function<void(const KeyEvent&)> callback) {
  // Cancelling the handler stops new events, but some may already wait on the delivery executor.
  // This flag makes those turn into nothing when their turn comes.
  auto alive = std::make_shared<std::atomic<bool>>(true);
  auto deliver = std::make_shared<std::function<void(const KeyEvent&)>>(std::move(callback));
  SerialExecutor* delivery = &deliveryExecutor_;
  // Copies the event into the queued task and returns at once, so the time the callback takes is
  // spent on the delivery executor and not in the tap's callback.
  auto token = handleKeyEvent([delivery, alive, deliver](const KeyEvent& event) {
    delivery->post([alive, deliver, event] {
      if (alive->load()) (*deliver)(event);
    });
    return false;
  });
  return Subscription([alive, token] {
    // Cleared before the handler is removed, so events queued up to that point are dropped too. A
    // callback already past the test still runs to its end.
    alive->store(false);
    token.cancelHandler();
  });
}

KeyEventMonitorToken KeyEventMonitorClientLive::handleKeyEvent(KeyEventMonitorClient::KeyHandler handler) {
  Entry entry{HandlerKind::key, std::make_shared<const KeyEventMonitorClient::KeyHandler>(std::move(handler)),
              nullptr, {}};
  return addHandler(std::move(entry));
}

KeyEventMonitorToken KeyEventMonitorClientLive::handleInputEvent(KeyEventMonitorClient::InputHandler handler) {
  Entry entry{HandlerKind::input, nullptr,
              std::make_shared<const KeyEventMonitorClient::InputHandler>(std::move(handler)), {}};
  return addHandler(std::move(entry));
}

KeyEventMonitorToken KeyEventMonitorClientLive::addHandler(Entry entry) {
  const Uuid id = Uuid::random();
  bool first = false;
  {
    std::unique_lock lock(mutex_);
    // Decided under the same lock as the insertion, so of two registrations racing on an empty
    // table exactly one starts monitoring.
    first = handlers_.empty();
    handlers_.emplace(id, std::move(entry));
    rebuildSnapshotLocked();
    if (first) wantMonitoringLocked();
  }
  if (first) {
    // Done without the lock, since publishing the permissions takes mutex_ itself. The permissions
    // are refreshed before the sync so that shouldMonitor sees current answers.
    ensureAccessibilityTrust(true);
    syncMonitoringState("startMonitoring");
  }
  return makeToken(id);
}

KeyEventMonitorToken KeyEventMonitorClientLive::makeToken(const Uuid& id) {
  // A weak reference lets a token outlive the monitor, after which its operations do nothing. It
  // also keeps a token stored inside a handler from holding the monitor alive.
  std::weak_ptr<KeyEventMonitorClientLive> weak = weak_from_this();
  KeyEventMonitorToken token;
  token.cancelHandler = [weak, id] {
    if (auto self = weak.lock()) self->removeHandler(id);
  };
  token.setSwallowableKeys = [weak, id](std::vector<HotKey> chords) {
    if (auto self = weak.lock()) self->setSwallowable(id, std::move(chords));
  };
  return token;
}

void KeyEventMonitorClientLive::removeHandler(const Uuid& id) {
  bool last = false;
  std::vector<HotKey> swallowable;
  {
    std::unique_lock lock(mutex_);
    // A second cancel finds no entry and stops here, so it cannot end monitoring that a later
    // registration has started.
    if (handlers_.erase(id) == 0) return;
    rebuildSnapshotLocked();
    swallowable = swallowableUnionLocked();
    last = handlers_.empty();
    if (last) unwantMonitoringLocked();
  }
  tap_->setSwallowableKeys(std::move(swallowable));
  if (last) syncMonitoringState("stopMonitoring");
}

void KeyEventMonitorClientLive::setSwallowable(const Uuid& id, std::vector<HotKey> chords) {
  std::vector<HotKey> swallowable;
  {
    std::unique_lock lock(mutex_);
    auto it = handlers_.find(id);
    if (it == handlers_.end()) return;
    it->second.swallowable = std::move(chords);
    swallowable = swallowableUnionLocked();
  }
  tap_->setSwallowableKeys(std::move(swallowable));
}

// The caller holds mutex_ exclusively. A new list is built and swapped in whole, so an event being
// handled keeps the list it took, and a handler removed meanwhile may still see that one event.
void KeyEventMonitorClientLive::rebuildSnapshotLocked() {
  auto handlers = std::make_shared<Handlers>();
  for (const auto& [id, entry] : handlers_) {
    if (entry.kind == HandlerKind::key) handlers->key.push_back(entry.keyHandler);
    else handlers->input.push_back(entry.inputHandler);
  }
  snapshot_ = std::move(handlers);
}

// A chord named by several handlers appears once and stays until the last of them drops it. If A
// names Escape and B names Escape and F5, the result has two chords; removing B leaves Escape.
std::vector<HotKey> KeyEventMonitorClientLive::swallowableUnionLocked() const {
  std::vector<HotKey> chords;
  for (const auto& [id, entry] : handlers_)
    for (const auto& chord : entry.swallowable)
      if (std::find(chords.begin(), chords.end(), chord) == chords.end()) chords.push_back(chord);
  return chords;
}

// MARK: Wanting monitoring

void KeyEventMonitorClientLive::startMonitoring() {
  {
    std::unique_lock lock(mutex_);
    wantMonitoringLocked();
  }
  ensureAccessibilityTrust(true);
  syncMonitoringState("startMonitoring");
}

void KeyEventMonitorClientLive::stopMonitoring() {
  {
    std::unique_lock lock(mutex_);
    unwantMonitoringLocked();
  }
  syncMonitoringState("stopMonitoring");
}

void KeyEventMonitorClientLive::wantMonitoringLocked() {
  wantsMonitoring_ = true;
  // A poll already in place is kept, so repeated wishes do not add threads.
  if (trustMonitor_ || shuttingDown_) return;
  // Polls stopped earlier end within one interval; join the ones that have.
  std::erase_if(retiredPolls_, [](const auto& poll) { return poll->finished->load(); });
  auto poll = std::make_unique<Poll>();
  poll->finished = std::make_shared<std::atomic<bool>>(false);
  poll->thread = std::jthread([this, finished = poll->finished](std::stop_token stop) {
    trustMonitorLoop(stop);
    // The last act of the thread, so erasing a poll with this flag set joins it almost at once,
    // even under mutex_.
    finished->store(true);
  });
  trustMonitor_ = std::move(poll);
}

void KeyEventMonitorClientLive::unwantMonitoringLocked() {
  wantsMonitoring_ = false;
  if (!trustMonitor_) return;
  // Not joined here: the poll may be waiting for the tap thread, which may be waiting for this caller.
  trustMonitor_->thread.request_stop();
  // Kept until a later wish finds it finished, or until the destructor joins it.
  retiredPolls_.push_back(std::move(trustMonitor_));
}

bool KeyEventMonitorClientLive::wantsMonitoring() const {
  std::shared_lock lock(mutex_);
  return wantsMonitoring_;
}

bool KeyEventMonitorClientLive::isTrustPollRunning() const {
  std::shared_lock lock(mutex_);
  // A poll that ended because the permissions were settled stays in trustMonitor_, so the pointer
  // alone does not show that it runs.
  return trustMonitor_ != nullptr && !trustMonitor_->finished->load();
}

bool KeyEventMonitorClientLive::hasInputHandler() const {
  std::shared_lock lock(mutex_);
  return std::any_of(handlers_.begin(), handlers_.end(),
                     [](const auto& entry) { return entry.second.kind == HandlerKind::input; });
}

bool KeyEventMonitorClientLive::hasHandlers() const {
  std::shared_lock lock(mutex_);
  return !handlers_.empty();
}

bool KeyEventMonitorClientLive::shouldMonitor() const {
  std::shared_lock lock(mutex_);
  // All four must hold: startMonitoring without a handler leaves the tap off, and so does a
  // handler after stopMonitoring.
  return wantsMonitoring_ && accessibilityTrusted_ && inputMonitoringTrusted_ && !handlers_.empty();
}

// MARK: Permissions

void KeyEventMonitorClientLive::ensureAccessibilityTrust(bool prompt) {
  bool trusted = tap_->canPostKeys();
  // Linux has no system prompt: the one "prompt" per monitor is a second look, logged once.
  if (!trusted && prompt && !hasPromptedForAccessibilityTrust_.exchange(true)) {
    trusted = tap_->canPostKeys();
    log().notice("Prompted for accessibility trust");
  }
  publishPermissions(trusted, tap_->canObserveKeys());
}

void KeyEventMonitorClientLive::publishPermissions(bool accessibility, bool inputMonitoring) {
  {
    // Both flags change under one lock, so shouldMonitor and the event callback never see one new
    // answer beside one old one.
    std::unique_lock lock(mutex_);
    accessibilityTrusted_ = accessibility;
    inputMonitoringTrusted_ = inputMonitoring;
  }
  const auto now = clock_.now();
  hotkeyPermissionState_.withLock([&](HotkeyPermissionState& state) {
    state.accessibility = permissionStatus(accessibility);
    state.inputMonitoring = permissionStatus(inputMonitoring);
    state.lastUpdated = now;
  });
}

// MARK: The tap

void KeyEventMonitorClientLive::syncMonitoringState(std::string reason) {
  tapExecutor_.post([this, reason = std::move(reason)] { syncNow(reason); });
}

void KeyEventMonitorClientLive::syncNow(const std::string& reason) {
  // Decides from the state at the time it runs, not when it was queued. If a start and a stop are
  // both requested before the executor gets to them, both syncs see the stop and the tap is never
  // installed.
  if (shouldMonitor()) startEventTap(reason);
  else suspendEventTap(reason);
  completedSyncs_.fetch_add(1);
}

bool KeyEventMonitorClientLive::isMonitoring() {
  return tapExecutor_.run([this] { return isMonitoring_; });
}

void KeyEventMonitorClientLive::startEventTap(const std::string& reason) {
  if (isMonitoring_ || shuttingDown_) return;
  // The watchdog tests shouldMonitor on the poll thread before it comes here, so the last handler
  // may have gone in between.
  if (!hasHandlers()) return;
  // Asked afresh, since the answers that led here may be out of date by the time the task runs.
  const bool accessibility = tap_->canPostKeys();
  const bool inputMonitoring = tap_->canObserveKeys();
  publishPermissions(accessibility, inputMonitoring);
  if (!accessibility) {
    log().error("Cannot start key event monitoring (reason: %s); accessibility permission is not granted.", reason);
    return;
  }
  if (!inputMonitoring)
    log().notice("Input Monitoring not yet granted; creating event tap will trigger permission prompt (reason: %s).",
                 reason);
  if (!tap_->start([this](const TapEvent& event) { return eventTapCallback(event); })) {
    log().error("Failed to create event tap (reason: %s).", reason);
    return;
  }
  {
    // Chords can be named while no tap is running, so the full union is handed over once it has
    // started.
    std::shared_lock lock(mutex_);
    tap_->setSwallowableKeys(swallowableUnionLocked());
  }
  isMonitoring_ = true;
  log().info("Started monitoring key events via %{public}s tap (reason: %s).", std::string(tap_->backendName()),
             reason);
}

void KeyEventMonitorClientLive::suspendEventTap(const std::string& reason) {
  if (!isMonitoring_) return;
  tap_->stop();
  isMonitoring_ = false;
  log().info("Suspended key event monitoring (reason: %s).", reason);
}

bool KeyEventMonitorClientLive::eventTapCallback(const TapEvent& event) {
  if (event.type == TapEvent::Type::tapDisabled) {
    const std::string kind(event.disabledBy);
    log().error("Event tap disabled by %s; scheduling restart.", kind);
    // Posted rather than done in place, so this callback returns without waiting for its own tap
    // to stop. Suspending comes first because startEventTap does nothing while isMonitoring_ is
    // true.
    tapExecutor_.post([this, reason = "tap_disabled_" + kind] {
      suspendEventTap(reason);
      syncNow(reason);
    });
    return false;
  }
  std::shared_ptr<const Handlers> handlers;
  {
    std::shared_lock lock(mutex_);
    if (!accessibilityTrusted_ || !inputMonitoringTrusted_) return false;
    // Holding the shared list instead of the lock lets a handler cancel itself or register another
    // from inside its call; both need mutex_ exclusively.
    handlers = snapshot_;
  }
  if (event.type == TapEvent::Type::mouseDown) {
    const InputEvent click = InputEvent::mouseClick();
    for (const auto& handler : handlers->input) (*handler)(click);
    return false;
  }
  // Every handler sees the event, also after one has asked to swallow it.
  bool swallow = false;
  // The call stands left of ||, so an earlier true cannot skip it. With answers true then false,
  // the second step is false || true, and the event is still swallowed.
  for (const auto& handler : handlers->key) swallow = (*handler)(event.keyEvent) || swallow;
  if (!handlers->input.empty()) {
    const InputEvent input = InputEvent::keyboard(event.keyEvent);
    for (const auto& handler : handlers->input) swallow = (*handler)(input) || swallow;
  }
  return swallow;
}

// MARK: Permission poll

void KeyEventMonitorClientLive::trustMonitorLoop(std::stop_token stop) {
  bool lastAccessibility = tap_->canPostKeys();
  bool lastInputMonitoring = tap_->canObserveKeys();
  // The first answers are published and synced without comparison, as there is nothing earlier to
  // compare them with.
  handlePermissionUpdate(lastAccessibility, lastInputMonitoring, "initial");
  completedTrustChecks_.fetch_add(1);
  while (!stop.stop_requested()) {
    if (trustIsSettled()) {
      log().info("Both permissions are granted for good and the tap runs; no more permission checks.");
      return;
    }
    // A sleep cut short by the stop still gets its check; the loop ends at the next test.
    clock_.sleep(trustCheckInterval, stop);
    const bool accessibility = tap_->canPostKeys();
    const bool inputMonitoring = tap_->canObserveKeys();
    if (accessibility == lastAccessibility && inputMonitoring == lastInputMonitoring) {
      // Covers a tap that should run but does not, such as one whose start failed. While the tap
      // runs, startEventTap returns at once.
      if (accessibility && inputMonitoring && shouldMonitor())
        tapExecutor_.run([this] { startEventTap("watchdog_keepalive"); });
    } else {
      const bool bothNow = accessibility && inputMonitoring;
      const bool bothBefore = lastAccessibility && lastInputMonitoring;
      // Going from (true, false) to (true, true) is "regained", from (true, true) to (false, true)
      // is "revoked", and from (false, false) to (true, false) is "updated".
      const char* reason = bothNow && !bothBefore ? "regained" : bothBefore && !bothNow ? "revoked" : "updated";
      handlePermissionUpdate(accessibility, inputMonitoring, reason);
      lastAccessibility = accessibility;
      lastInputMonitoring = inputMonitoring;
    }
    completedTrustChecks_.fetch_add(1);
  }
}

// Answers that can no longer change need no more asking once the tap they allow runs: a tap that breaks
// later reports it itself and is restarted from that report, not by the watchdog.
bool KeyEventMonitorClientLive::trustIsSettled() {
  return tap_->answersAreFinal() && tapExecutor_.run([this] { return isMonitoring_; });
}

void KeyEventMonitorClientLive::handlePermissionUpdate(bool accessibility, bool inputMonitoring,
                                                       const std::string& reason) {
  // Must come before the sync below, because shouldMonitor reads the flags that this stores.
  publishPermissions(accessibility, inputMonitoring);
  log().notice("Permission update: accessibility=%{bool}d, inputMonitoring=%{bool}d, reason=%s", accessibility,
               inputMonitoring, reason);
  if (!accessibility) log().error("Accessibility permission missing (%s); suspending tap.", reason);
  if (!inputMonitoring)
    log().error("Input Monitoring permission missing (%s); waiting for approval before restarting hotkeys.", reason);
  if (accessibility && inputMonitoring) log().notice("Keyboard monitoring permissions granted (%s).", reason);
  const std::string syncReason = "trust_" + reason;
  // Waits for the sync to finish, which is why syncReason can be captured by reference and why the
  // next settled test sees its result.
  tapExecutor_.run([this, &syncReason] { syncNow(syncReason); });
}
