/*
 * Turns the yes or no answers of the PermissionChecks callbacks into granted or denied. Key
 * statuses are read on the caller's thread, while requests, help and a microphone question without
 * a followed answer go through the executor. Once followMicrophone has delivered an answer, the
 * atomic microphone_ supplies the microphone status instead. Activation takes a separate path: Qt
 * state changes are queued in pending_, and flush hands them to the earliest entry of readers_,
 * with mutex_ guarding both.
 */
#include "Murla/Clients/Permissions/PermissionClientLive.h"

#include <QGuiApplication>
#include <QMetaObject>

#include "Murla/Platform/Keys/KeyMonitorFactory.h"
#include "Murla/Platform/PulseAudio/PulseAudioServer.h"
#include "Murla/Platform/PulseAudio/PulseServerWatch.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {
const Logger& log() { return MurlaLog::permissions(); }
std::string text(PermissionStatus status) { return std::string(toString(status)); }
}  // namespace

PermissionClientLive::PermissionClientLive(PermissionChecks checks) : checks_(std::move(checks)) {
  log().debug("Initializing PermissionClient, setting up app activation observers");
  // Without a QGuiApplication nothing is connected and no activation events come; statuses and
  // requests do not depend on it.
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // Starting from the present state keeps a repeated report of it from counting as a change: if
    // the application is already active, the first event is willResignActive.
    wasActive_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
    QObject::connect(application, &QGuiApplication::applicationStateChanged, &context_,
                     [this](Qt::ApplicationState state) {
                       const bool active = state == Qt::ApplicationActive;
                       // Only crossing the active boundary counts, so Inactive followed by Hidden
                       // gives one willResignActive, not two.
                       if (active == wasActive_) return;
                       wasActive_ = active;
                       log().debug(active ? "App became active" : "App will resign active");
                       yield(active ? AppActivation::didBecomeActive : AppActivation::willResignActive);
                     });
  }
}

void PermissionClientLive::followMicrophone() {
  // With no follower microphone_ stays Known::no, and each microphone status keeps asking the
  // server.
  if (!checks_.followMicrophone) return;
  std::call_once(following_, [this] {
    microphoneFollower_ = checks_.followMicrophone([this](bool answers) {
      const Known now = answers ? Known::answers : Known::silent;
      // exchange stores the new answer and returns the old one in a single step, so a repeated
      // answer logs nothing: true, true, false gives two lines.
      if (microphone_.exchange(now) != now)
        log().info(answers ? "The audio server answers" : "The audio server does not answer");
    });
  });
}

PermissionClientLive::~PermissionClientLive() = default;

std::shared_ptr<PermissionClientLive> PermissionClientLive::live() {
  // Both key lambdas below share this monitor, which keeps it alive as long as the checks are.
  std::shared_ptr<KeyMonitor> keys = makeKeyMonitor(false);
  const SessionKind session = currentSession();
  auto pulse = std::make_shared<PulseAudioServer>();
  return std::make_shared<PermissionClientLive>(PermissionChecks{
      // One round trip; the connection is made again when the server went away and came back.
      .microphoneAnswers = [pulse] { return pulse->defaults().has_value(); },
      .followMicrophone =
          [](std::function<void(bool)> changed) {
            // The closure carries the reference to the watch beyond this call; ending the
            // subscription resets it.
            std::shared_ptr<PulseServerWatch> watch = PulseServerWatch::start(std::move(changed));
            return Subscription([watch]() mutable { watch.reset(); });
          },
      .canPostKeys = [keys] { return keys->canPostKeys(); },
      .canObserveKeys = [keys] { return keys->canObserveKeys(); },
      .keyBackend = std::string(keys->backendName()),
      .openHelp = [session](PermissionKind kind) { PermissionHelp::show(PermissionHelp::text(kind, session)); },
  });
}

// Each lambda holds its own shared_ptr, so the service lives at least as long as any copy of these
// operations.
PermissionClient PermissionClientLive::record(std::shared_ptr<PermissionClientLive> service) {
  PermissionClient client;
  client.microphoneStatus = [service] { return service->microphoneStatus(); };
  client.accessibilityStatus = [service] { return service->accessibilityStatus(); };
  client.inputMonitoringStatus = [service] { return service->inputMonitoringStatus(); };
  client.requestMicrophone = [service] { return service->requestMicrophone(); };
  client.requestAccessibility = [service] { service->requestAccessibility(); };
  client.requestInputMonitoring = [service] { return service->requestInputMonitoring(); };
  client.openMicrophoneSettings = [service] { service->openMicrophoneSettings(); };
  client.openAccessibilitySettings = [service] { service->openAccessibilitySettings(); };
  client.openInputMonitoringSettings = [service] { service->openInputMonitoringSettings(); };
  client.observeAppActivation = [service](PermissionClient::ActivationHandler handler) {
    return service->observeAppActivation(std::move(handler));
  };
  return client;
}

PermissionStatus PermissionClientLive::microphoneStatus() {
  // A followed answer returns without entering the executor, so a request waiting there for a slow
  // server does not delay it. With Known::no the question takes its turn on the executor.
  if (const Known known = microphone_.load(); known != Known::no) {
    const PermissionStatus result = permissionStatus(known == Known::answers);
    log().info("Microphone status: %s", text(result));
    return result;
  }
  return executor_.run([this] {
    const PermissionStatus result = permissionStatus(checks_.microphoneAnswers());
    log().info("Microphone status: %s", text(result));
    return result;
  });
}

PermissionStatus PermissionClientLive::accessibilityStatus() {
  const PermissionStatus result = permissionStatus(checks_.canPostKeys());
  log().info("Accessibility status: %s", text(result));
  return result;
}

PermissionStatus PermissionClientLive::inputMonitoringStatus() {
  const bool observable = checks_.canObserveKeys();
  const PermissionStatus result = permissionStatus(observable);
  log().info("Hotkey Access status: %s (%s)", text(result),
             checks_.keyBackend + (observable ? " can observe keys" : " cannot observe keys"));
  return result;
}

bool PermissionClientLive::requestMicrophone() {
  // openMicrophoneSettings calls executor_.run again from inside this task, so run has to execute
  // a nested call in place; queued behind this task, it would wait for itself.
  return executor_.run([this] {
    log().info("Requesting microphone permission...");
    const bool granted = checks_.microphoneAnswers();
    log().info("Microphone permission granted: %{bool}d", granted);
    // Nothing can prompt here: what the user can do about a silent audio server is our help.
    if (!granted) openMicrophoneSettings();
    return granted;
  });
}

void PermissionClientLive::requestAccessibility() {
  // The outcome goes only to the log, since the operation returns nothing; a caller that needs it
  // reads accessibilityStatus.
  executor_.run([this] {
    log().info("Requesting accessibility permission...");
    // Nothing can prompt here. The coaching panel, shown by the caller first, carries the steps; a help
    // window on top of it would say the same again.
    log().info("Accessibility permission granted: %{bool}d", checks_.canPostKeys());
  });
}

bool PermissionClientLive::requestInputMonitoring() {
  return executor_.run([this] {
    log().info("Requesting input monitoring permission...");
    if (checks_.canObserveKeys()) {
      log().info("Input monitoring permission granted: %{bool}d", true);
      return true;
    }
    log().info("Hotkey Access not granted, showing its help...");
    // Another nested run on the executor, as in requestMicrophone; the help is opened before the
    // caller gets its false.
    openInputMonitoringSettings();
    return false;
  });
}

void PermissionClientLive::openMicrophoneSettings() {
  executor_.run([this] {
    log().info("Showing the %{public}s help...", PermissionHelp::name(PermissionKind::microphone));
    checks_.openHelp(PermissionKind::microphone);
  });
}

void PermissionClientLive::openAccessibilitySettings() {
  executor_.run([this] {
    log().info("Showing the %{public}s help...", PermissionHelp::name(PermissionKind::accessibility));
    checks_.openHelp(PermissionKind::accessibility);
  });
}

void PermissionClientLive::openInputMonitoringSettings() {
  executor_.run([this] {
    log().info("Showing the %{public}s help...", PermissionHelp::name(PermissionKind::inputMonitoring));
    checks_.openHelp(PermissionKind::inputMonitoring);
  });
}

// MARK: Activation stream

Subscription PermissionClientLive::observeAppActivation(PermissionClient::ActivationHandler handler) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    // Ids only grow and the map is sorted by them, so readers_.begin() is the subscriber that has
    // been there longest.
    id = nextReader_++;
    readers_.emplace(id, std::move(handler));
  }
  // Events kept while nobody read are handed over on the main thread, before any later one.
  QMetaObject::invokeMethod(&context_, [this] { flush(); }, Qt::QueuedConnection);
  // Holding the service weakly lets a subscription outlive it; cancelling then does nothing.
  // Cancelling removes only this reader, and events still pending stay for the others or for a
  // later one.
  return Subscription([weak = weak_from_this(), id] {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->mutex_);
      self->readers_.erase(id);
    }
  });
}

// Queues the event before flushing, so it cannot overtake older ones still waiting for a reader.
void PermissionClientLive::yield(AppActivation activation) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(activation);
  }
  flush();
}

// Runs until events or readers run out, choosing the reader afresh for each event. With two events
// and readers 0 and 1, both events go to 0; if 0 cancels while handling the first, the second goes
// to 1.
void PermissionClientLive::flush() {
  for (;;) {
    PermissionClient::ActivationHandler reader;
    AppActivation activation;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty() || readers_.empty()) return;
      activation = pending_.front();
      pending_.pop_front();
      reader = readers_.begin()->second;  // each event goes to one reader: the earliest
    }
    // Called on a copy and with mutex_ released: a handler that subscribes or cancels takes the
    // same non-recursive mutex, and cancelling erases the map's own entry.
    reader(activation);
  }
}
